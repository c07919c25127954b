// A reader that replicates another reader's point stream as a regular grid
// of tiles: tiles_x by tiles_y copies side by side in the xy-plane, stacked
// tiles_z times in z. Every tile is one complete pass over the wrapped
// reader's input, each point shifted by the tile's index times the extent of
// the wrapped bounding box, so the tiles abut without gaps. Tiles are visited
// x fastest, then y, then z.
//
// Between tiles the wrapped reader is rewound through the opener's reopen.
// The opener treats the reader it reopens as a wrapper while its tiling flag
// is set, so the flag is cleared around every such call.
//
// The tiled stream takes the wrapped datatype but has no offset, no comments
// and no finalization (wrapped finalization events are dropped). Messages
// use the 2D forms when tiles_z is 1, the 3D forms otherwise.
#ifndef TRILACE_SPREADASTILING_H
#define TRILACE_SPREADASTILING_H

#include <memory>

#include "spreader.h"

class SPreadOpener;

class SPreadAsTiling : public SPreader {
 public:
  std::unique_ptr<SPreader> spreader;     // the wrapped reader
  SPreadOpener* spreadopener = nullptr;   // not owned; rewinds `spreader`
  double tile_size_d[3] = {0.0, 0.0, 0.0};
  float tile_size_f[3] = {0.0f, 0.0f, 0.0f};
  int tiles_x = 0, tile_x = 0;
  int tiles_y = 0, tile_y = 0;
  int tiles_z = 0, tile_z = 0;

  // Takes the wrapped reader (kept even when the opener is missing) and
  // starts at tile (0, 0, 0).
  bool open(std::unique_ptr<SPreader> reader, SPreadOpener* opener, int tiles_x, int tiles_y,
            int tiles_z);
  int read_event() override;
  // Has the wrapped reader compute its box, rewinds it and recomputes the
  // tiled values; returns false: the wrapper is already at its start.
  bool compute_bounding_box() override;
  // The tiled npoints, datatype and enlarged box from the wrapped reader.
  void set_tiled_values();
  // Closes the wrapped reader too, so its file is not left open.
  void close(bool close_file = true) override;

 private:
  bool is_3d() const { return tiles_z != 1; }
  bool advance_tile();
  void rewind_wrapped();
  template <typename T>
  void enlarge_box(const T* lo, const T* hi, T* size, std::unique_ptr<T[]>& bb_min,
                   std::unique_ptr<T[]>& bb_max);
};

#endif
