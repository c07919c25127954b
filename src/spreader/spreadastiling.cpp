/*
 * Presents a wrapped point reader as its stream repeated over a grid of tiles_x by tiles_y by
 * tiles_z tiles. Each copy is shifted along every axis by its tile index times the extent of the
 * original bounding box. When the wrapped stream ends, the next tile is chosen and the wrapped
 * reader is reopened through the opener, so the source is read once per tile. The announced point
 * count and bounding box cover the whole grid, and p_count counts the points handed out.
 */
#include "spreadastiling.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "failure.h"
#include "spreadopener.h"

namespace {

template <typename T>
void print_box(const char* label, const T* lo, const T* hi, bool is_3d) {
  if (is_3d) {
    fprintf(stderr, "%s %g %g %g / %g %g %g\n", label, static_cast<double>(lo[0]),
            static_cast<double>(lo[1]), static_cast<double>(lo[2]), static_cast<double>(hi[0]),
            static_cast<double>(hi[1]), static_cast<double>(hi[2]));
  } else {
    fprintf(stderr, "%s %g %g / %g %g\n", label, static_cast<double>(lo[0]),
            static_cast<double>(lo[1]), static_cast<double>(hi[0]), static_cast<double>(hi[1]));
  }
}

}  // namespace

bool SPreadAsTiling::open(std::unique_ptr<SPreader> reader, SPreadOpener* opener, int tx, int ty,
                          int tz) {
  // The reader is kept even when the opener is missing; read_event and compute_bounding_box check
  // both pointers before use.
  spreader = std::move(reader);
  if (!spreader) {
    fputs("ERROR: spreader is zero\n", stderr);
    return false;
  }
  if (!opener) {
    fputs("ERROR: spreadopener is zero\n", stderr);
    return false;
  }
  spreadopener = opener;
  tiles_x = tx;
  tiles_y = ty;
  tiles_z = tz;
  tile_x = tile_y = tile_z = 0;
  set_tiled_values();
  p_count = 0;
  return true;
}

void SPreadAsTiling::set_tiled_values() {
  const int64_t original = spreader->npoints;
  // An unknown count, -1, skips the multiplication and its message.
  if (original != -1) {
    const int64_t tiles = int64_t{tiles_x} * tiles_y * tiles_z;
    // The product is formed only when original is at most max / tiles, which keeps it within
    // int64_t; for example, 1000 points over 3x2x1 tiles give 6000.
    if (original < 0 || original > std::numeric_limits<int64_t>::max() / tiles) {
      // A wrapped count would be announced as a wrong one: announce none.
      fprintf(stderr,
              "WARNING: original points %" PRId64 " times %" PRId64
              " tiles exceed the point counter\n",
              original, tiles);
      npoints = -1;
    } else {
      npoints = original * tiles;
      if (is_3d()) {
        fprintf(stderr,
                "original points %" PRId64 " times %dx%dx%d tiling makes %" PRId64 " points\n",
                original, tiles_x, tiles_y, tiles_z, npoints);
      } else {
        fprintf(stderr, "original points %" PRId64 " times %dx%d tiling makes %" PRId64 " points\n",
                original, tiles_x, tiles_y, npoints);
      }
    }
  }
  datatype = spreader->datatype;
  // Without both corners of the wrapped box nothing is enlarged, and SP_INT gets no enlarged box
  // at all.
  if (datatype == SP_FLOAT) {
    if (spreader->bb_min_f && spreader->bb_max_f) {
      enlarge_box(spreader->bb_min_f.get(), spreader->bb_max_f.get(), tile_size_f, bb_min_f,
                  bb_max_f);
    }
  } else if (datatype == SP_DOUBLE) {
    if (spreader->bb_min_d && spreader->bb_max_d) {
      enlarge_box(spreader->bb_min_d.get(), spreader->bb_max_d.get(), tile_size_d, bb_min_d,
                  bb_max_d);
    }
  } else {
    fputs("tiling of datatype SP_INT not yet implemented\n", stderr);
  }
}

// The box of the first tile grown by the other tiles, in the arithmetic of
// the stream's datatype (T).
template <typename T>
void SPreadAsTiling::enlarge_box(const T* lo, const T* hi, T* size, std::unique_ptr<T[]>& bb_min,
                                 std::unique_ptr<T[]>& bb_max) {
  T* tiled_lo = ensure_triple(bb_min);
  T* tiled_hi = ensure_triple(bb_max);
  print_box(is_3d() ? "original 3D bounding box" : "original 2D bounding box", lo, hi, is_3d());
  const int tiles[3] = {tiles_x, tiles_y, tiles_z};
  for (int i = 0; i < 3; i++) {
    // For example, x from 10 to 14 over 3 tiles gives a size of 4 and an upper x of 14 + 2*4 = 22,
    // while an axis with one tile keeps its range. size is also the step read_event shifts points
    // by.
    size[i] = hi[i] - lo[i];
    tiled_lo[i] = lo[i];
    tiled_hi[i] = hi[i] + static_cast<T>(tiles[i] - 1) * size[i];
  }
  print_box("enlarged to", tiled_lo, tiled_hi, is_3d());
}

int SPreadAsTiling::read_event() {
  if (!spreader || !spreadopener) return 0;  // open failed
  for (;;) {
    const int event = spreader->read_event();
    if (event == 1) {
      const int tile[3] = {tile_x, tile_y, tile_z};
      for (int i = 0; i < 3; i++) {
        if (datatype == SP_FLOAT) {
          // A point in tile 2 along x, with a size of 4, moves from 11 to 19.
          point_f[i] = spreader->point_f[i] + static_cast<float>(tile[i]) * tile_size_f[i];
        } else {
          point_d[i] = spreader->point_d[i] + static_cast<double>(tile[i]) * tile_size_d[i];
        }
      }
      p_count++;
      return 1;
    }
    if (event != 0) continue;  // finalization of the wrapped stream means nothing here
    // At the end of the wrapped stream the next tile begins by rewinding it. Past the last tile
    // the tiling ends, with a warning when the number of points handed out differs from the
    // announced count.
    if (!advance_tile()) {
      if (npoints != -1 && npoints != p_count) {
        fprintf(stderr, "WARNING: closing with p_count %" PRId64 " but npoints %" PRId64 "\n",
                p_count, npoints);
      }
      return 0;
    }
    rewind_wrapped();
    if (is_3d()) {
      fprintf(stderr, "advancing to tile %d x %d x %d after point %" PRId64 "\n", tile_x, tile_y,
              tile_z, p_count);
    } else {
      fprintf(stderr, "advancing to tile %d x %d after point %" PRId64 "\n", tile_x, tile_y,
              p_count);
    }
  }
}

// x fastest, then y, then z; false when the last tile is done.
bool SPreadAsTiling::advance_tile() {
  // With 2x2x1 tiles the order is (0,0,0), (1,0,0), (0,1,0), (1,1,0), then false.
  if (tile_x < tiles_x - 1) {
    tile_x++;
  } else if (tile_y < tiles_y - 1) {
    tile_x = 0;
    tile_y++;
  } else if (tile_z < tiles_z - 1) {
    tile_x = 0;
    tile_y = 0;
    tile_z++;
  } else {
    return false;
  }
  return true;
}

// A wrapped reader that cannot be rewound leaves a tiling that cannot go on;
// the opener has said why, so the run ends with nothing more to say.
void SPreadAsTiling::rewind_wrapped() {
  // The opener's tiling is switched off for the reopen and switched back on after it.
  spreadopener->unset_tiling();
  if (!spreadopener->reopen(spreader.get())) throw Failure("");
  spreadopener->reset_tiling();
}

bool SPreadAsTiling::compute_bounding_box() {
  if (!spreader || !spreadopener) return false;  // open failed: nothing to read
  // When the wrapped reader answers true it is rewound here. The tiled count and box are then
  // worked out again from what it now reports.
  if (spreader->compute_bounding_box()) rewind_wrapped();
  if (spreader->npoints == -1) {
    fputs("WARNING: spreader->npoints is -1 after compute_bounding_box()\n", stderr);
  }
  if (datatype == SP_FLOAT && (!spreader->bb_min_f || !spreader->bb_max_f)) {
    fputs("WARNING: spreader->bb_min_f or spreader->bb_max_f is zero after compute_bounding_box()\n",
          stderr);
  } else if (datatype == SP_DOUBLE && (!spreader->bb_min_d || !spreader->bb_max_d)) {
    fputs("WARNING: spreader->bb_min_d or spreader->bb_max_d is zero after compute_bounding_box()\n",
          stderr);
  }
  set_tiled_values();
  // False whatever the wrapped reader answered, since any rewinding it needed has already been
  // done above.
  return false;
}

void SPreadAsTiling::close(bool close_file) {
  if (spreader) spreader->close(close_file);
  // After closing, npoints holds the number of points actually handed out and p_count is -1.
  npoints = p_count;
  p_count = -1;
}
