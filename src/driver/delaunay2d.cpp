// trilace: streaming 2D Delaunay triangulation of a point stream.
//
// The driver parses the command line, opens the input, makes sure a
// single-precision bounding box is known (reading the input once to compute
// one when its header has none), checks the stream, reads up to its first
// point, picks the mesh writer, pumps the reader's events into the
// triangulator and closes everything down.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "blocking_stdio.h"
#include "command_line.h"
#include "failure.h"
#include "las_input.h"
#include "outputs.h"
#include "progress.h"
#include "smwriteinthread.h"
#include "smwriter.h"
#include "smwriter_max_edge.h"
#include "smwriter_raster.h"
#include "spfeed.h"
#include "spreadasfinalized.h"
#include "spreader.h"
#include "spreader_concat.h"
#include "spreadinthread.h"
#include "spreadopener.h"
#include "staged_output.h"
#include "trilace.h"

namespace {

bool is_raster(const OutputRow* row) { return row != nullptr && row->mode == nullptr; }

// Options that would do nothing are refused before anything is read. Only
// a run without a name and without a flag writes nothing (for timing).
void refuse_options_without_effect(const Options& options, const OutputRow* row) {
  const auto refuse = [](const std::string& line) {
    fprintf(stderr, "ERROR: %s\n", line.c_str());
    exit(1);
  };
  if (options.output && row == nullptr) {
    refuse(std::string("cannot tell the output format of '") + options.output +
           "': give one of " + output_list());
  }
  if (options.buffer_given && !options.finalize) refuse("-buffer works only with -finalize");
  if (options.temp_given && !options.finalize && (row == nullptr || !row->temporary)) {
    refuse("-temp works only with -finalize or an OFF, VTK, PLY or raster output");
  }
  if (options.ascii && (row == nullptr || row->format != OutputFormat::PLY)) {
    refuse("-ascii needs a PLY output (-oply, or an output named .ply)");
  }
  if (options.first_raster_option && !is_raster(row)) {
    refuse(std::string(options.first_raster_option) +
           " needs a raster output (-otif, -oasc, or an output named .tif or .asc)");
  }
  // An SMB stream finalizes a vertex only with a triangle that uses it, so
  // one whose last triangle is left out could never be finalized.
  if (options.max_edge > 0 && row != nullptr && row->format == OutputFormat::SMB) {
    refuse("-max-edge cannot keep an SMB stream valid; write SMA (-osma) or another format");
  }
}

// An input without a box is read twice, so it must be a file that can be
// read again from its start. Standard input, a pipe or a device would be
// drained by the box pass, so each is refused before that.
void refuse_single_pass_input(const SPreadOpener& opener) {
  if (!opener.file_name) {
    fprintf(stderr,
            "ERROR: standard input has no bounding box and cannot be read twice for one; "
            "-finalize reads it once and needs none\n");
    exit(1);
  }
  if (opener.can_reread()) return;
  fprintf(stderr,
          "ERROR: input '%s' is not a regular file and cannot be read twice for its bounding "
          "box\n",
          opener.file_name->c_str());
  exit(1);
}

// Several inputs are all read twice, each refused like a single one.
void refuse_single_pass_inputs(const SPreadConcat& inputs) {
  if (const std::string* name = inputs.single_pass_input()) {
    fprintf(stderr,
            "ERROR: input '%s' is not a regular file and cannot be read twice for the bounding "
            "box of all inputs; -finalize reads each once and needs none\n",
            name->c_str());
    exit(1);
  }
}

void ensure_bounding_box(SPreader& reader, SPreadOpener& opener) {
  if (has_box_of_datatype(reader)) return;
  if (const auto* inputs = dynamic_cast<const SPreadConcat*>(&reader)) {
    refuse_single_pass_inputs(*inputs);
  } else {
    refuse_single_pass_input(opener);
  }
  fprintf(stderr, "compute bounding box ...\n");
  if (reader.compute_bounding_box() && !opener.reopen(&reader)) exit(1);
}

void warn_unfinalized(const SPreader& reader) {
  switch (reader.finalizemethod) {
    case SP_QUAD_TREE:
      return;
    case SP_NONE:
      fprintf(stderr, "WARNING: it seems points are not spatially finalized.\n");
      break;
    case SP_OCT_TREE:
      fprintf(stderr,
              "WARNING: points are not spatially finalized in a 2D quadtree but in a 3D octtree.\n");
      break;
    default:
      fprintf(stderr, "WARNING: points are spatially finalized in an unknown manner.\n");
      break;
  }
}

void check_datatype(const SPreader& reader) {
  if (reader.datatype != SP_FLOAT && reader.datatype != SP_DOUBLE) {
    fprintf(stderr, "ERROR: processing points of datatype %d not implemented\n", reader.datatype);
    exit(1);
  }
}

void check_datatype_and_box(const SPreader& reader) {
  check_datatype(reader);
  if (!reader.bb_min_f || !reader.bb_max_f) {
    fprintf(stderr, "ERROR: points have no single-precision bounding box.\n");
    exit(1);
  }
}

// Whether `output` and the input named `name` (null: standard input) are the
// same regular file.
bool is_input(const struct stat& output, const char* name) {
  struct stat input;
  const bool have_input = name ? stat(name, &input) == 0 : fstat(STDIN_FILENO, &input) == 0;
  return have_input && S_ISREG(input.st_mode) && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

bool is_any_input(const struct stat& output, const Options& options) {
  if (options.inputs.empty()) return is_input(output, nullptr);
  for (const std::string& name : options.inputs) {
    if (is_input(output, name.c_str())) return true;
  }
  return false;
}

// Writing a mesh over an input would destroy it (and, read while written,
// garble the mesh): refused when the output, named or standard output, is
// the same regular file as an input, whatever links lead to either.
void refuse_output_over_input(const Options& options) {
  struct stat output;
  const bool have_output = options.output ? stat(options.output, &output) == 0
                                          : fstat(STDOUT_FILENO, &output) == 0;
  if (!have_output || !S_ISREG(output.st_mode) || !is_any_input(output, options)) return;
  if (options.output) {
    fprintf(stderr, "ERROR: output file '%s' is the input file\n", options.output);
  } else {
    fprintf(stderr, "ERROR: standard output is the input file\n");
  }
  exit(1);
}

// Only a person watching a terminal gets the progress line; scripts see
// the verbose lines alone.
std::unique_ptr<Progress> progress_line(const Options& options, int64_t announced) {
  if (!options.verbose || !isatty(STDERR_FILENO)) return nullptr;
  return std::make_unique<Progress>(stderr, announced);
}

// Reads an unfinalized stream through once and hands back a reader that
// presents it finalized, with the box (and, when the stream does not fix
// one, the offset) of all its points. A -buffer too small for the planned
// tree is raised, with a warning. With more than one thread the input is
// parsed in a thread of its own while this one keeps its points, and the
// second counting pass over them runs in as many threads.
std::unique_ptr<SPreader> finalize_stream(std::unique_ptr<SPreader> reader,
                                          const Options& options) {
  check_datatype(*reader);
  if (options.threads > 1 && reader->wants_a_thread()) {
    reader = std::make_unique<SPreadInThread>(std::move(reader));
  }
  auto finalized = std::make_unique<SPreadAsFinalized>();
  const std::unique_ptr<Progress> progress = progress_line(options, reader->npoints);
  finalized->open(std::move(reader), options.temp_directory, options.buffer_bytes,
                  SPreadAsFinalized::kLeafPoints, progress.get(), options.threads);
  const uint64_t smallest = finalized->smallest_sound_budget();
  if (options.buffer_bytes < smallest) {
    fprintf(stderr,
            "WARNING: -buffer %.3g MB holds less than a block for each of the %" PRIu64
            " finalization leaves; raised to %.3g MB\n",
            static_cast<double>(options.buffer_bytes) / 1048576.0, finalized->leaf_count(),
            static_cast<double>(smallest) / 1048576.0);
    finalized->raise_budget(smallest);
  }
  return finalized;
}

// With -finalize an unfinalized stream is wrapped (and read once); any
// other stream takes the ordinary route: bounding-box pass when needed.
void prepare_stream(std::unique_ptr<SPreader>& reader, SPreadOpener& opener,
                    const Options& options) {
  if (options.finalize && reader->finalizemethod != SP_QUAD_TREE) {
    reader = finalize_stream(std::move(reader), options);
  } else {
    if (options.finalize && options.verbose) {
      fprintf(stderr, "INFO: the stream is already finalized in a quadtree; -finalize leaves it as it is.\n");
    }
    ensure_bounding_box(*reader, opener);
    warn_unfinalized(*reader);
  }
  check_datatype_and_box(*reader);
  if (reader->finalizemethod != SP_QUAD_TREE) {
    fprintf(stderr, "INFO: with -finalize the stream is finalized on the fly, in bounded memory.\n");
  }
}

// SMB's binary records cost less to write than to hand to another thread
// (a call recorded there, replayed there): that writer stays in this
// thread, as does a run without output. Text, meshes with temporary files
// and rasters do enough per call to run beside the triangulation.
bool writer_worth_a_thread(const OutputRow* output) {
  return output != nullptr && output->format != OutputFormat::SMB;
}

void warn_unknown_event(int event, const SPreader& reader) {
  fprintf(stderr, "WARNING: unknown event %d at p_count %" PRId64 "\n", event, reader.p_count);
}

// Reads up to the input's first point, so that an input without a single
// point is refused before the output is created. The cells finalized before
// that point are kept in `early_cells`, to be handed on in their order.
bool read_to_first_point(SPreader& reader, std::vector<int>& early_cells) {
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) return true;
    if (event == 2) {
      early_cells.push_back(reader.final_idx);
    } else {
      warn_unknown_event(event, reader);
    }
  }
  return false;
}

// One input as the opener opens it; several as one stream, every one of
// them opened before anything is read. Null after the failure's line.
std::unique_ptr<SPreader> open_inputs(const Options& options,
                                      std::shared_ptr<const InputTally>& tally) {
  if (options.inputs.size() < 2) return options.opener->open();
  auto inputs = std::make_unique<SPreadConcat>();
  if (!inputs->open(*options.opener, options.inputs)) return nullptr;
  tally = inputs->tally();
  return inputs;
}

// With -max-edge (`length` > 0): a raster tests the lengths itself; any
// other writer gets the filtering writer in front of it. Null without.
const EdgeLimit* limit_edges(std::unique_ptr<SMwriter>& writer, double length) {
  if (length <= 0) return nullptr;
  if (auto* raster = dynamic_cast<SMwriter_raster*>(writer.get())) {
    raster->limit_edges(length);
    return raster->edge_limit();
  }
  auto decorator = std::make_unique<SMwriter_max_edge>(std::move(writer), length);
  const EdgeLimit* limit = &decorator->limit();
  writer = std::move(decorator);
  return limit;
}

// The run from the command line to the committed output. A failure below
// throws; everything begun here is undone by the unwinding.
int run(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  make_standard_streams_blocking();
  if (argc == 1) usage(0);

  Options options = parse_command_line(argc, argv);
  const OutputRow* output = chosen_output(options.output_flags, options.output);
  refuse_options_without_effect(options, output);

  if (!options.opener) options.opener = std::make_unique<SPreadOpener>();
  SPreadOpener& opener = *options.opener;
  opener.las_filter = options.las_filter;
  opener.threads = options.threads;
  std::shared_ptr<const InputTally> tally;
  std::unique_ptr<SPreader> reader = open_inputs(options, tally);
  if (!reader) return 1;
  const std::string wkt = apply_las_input(*reader, options, output);

  prepare_stream(reader, opener, options);
  std::vector<int> early_cells;
  if (!read_to_first_point(*reader, early_cells)) {
    fprintf(stderr, "ERROR: the input holds no point\n");
    reader->close(true);
    return 1;
  }

  if (output != nullptr) refuse_output_over_input(options);
  // Until the commit at the end, a named output grows under a temporary
  // name that any failure or signal removes.
  StagedOutput staged(options.output);
  const std::unique_ptr<StagedPrj> prj = stage_prj(output, options.output, wkt);
  std::unique_ptr<SMwriter> writer =
      create_writer(output, options.output, staged, *reader, options.raster,
                    options.temp_directory, options.ascii, options.verbose);
  SMwriter* written = writer.get();  // what the output holds
  const EdgeLimit* edge_limit = limit_edges(writer, options.max_edge);
  // With more than one thread the reader and the writer, each where it is
  // worth it, run in a thread of their own beside the triangulation in this
  // one; the reader starts reading ahead only once the output is ready.
  SMwriteInThread* threaded_writer = nullptr;
  if (options.threads > 1 && writer_worth_a_thread(output)) {
    auto decorator = std::make_unique<SMwriteInThread>(std::move(writer));
    threaded_writer = decorator.get();
    writer = std::move(decorator);
  }
  SPreadInThread* threaded_reader = nullptr;
  if (options.threads > 1 && reader->wants_a_thread()) {
    auto decorator = std::make_unique<SPreadInThread>(std::move(reader));
    // A writer that fails while this thread waits for the reader (whose
    // input may pause for good) ends the wait; so that it can, what the
    // writer was given goes to it when the wait lasts. The writer goes first
    // when the run unwinds, and the hooks go once the reading is over.
    threaded_reader = decorator.get();
    if (threaded_writer != nullptr) {
      threaded_writer->on_failure(
          [threaded_reader](std::exception_ptr error) { threaded_reader->stop_for(error); });
      threaded_reader->on_input_delay([threaded_writer] { threaded_writer->hand_over(); });
    }
    reader = std::move(decorator);
  }
  writer->set_nverts(reader->npoints);

  Trilace trilace;
  trilace.open(writer.get());
  if (reader->offset_d) trilace.set_offset(reader->offset_d.get());
  feed_boundingbox(*reader, trilace);
  for (const int cell : early_cells) trilace.write_finalize_cell(cell);
  feed_point(*reader, trilace);

  const std::unique_ptr<Progress> progress = progress_line(options, reader->npoints);
  for (int event; (event = reader->read_event()) != 0;) {
    if (event == 1) {
      feed_point(*reader, trilace);
      if (progress && (reader->p_count & (Progress::kStride - 1)) == 0) {
        progress->update(reader->p_count, writer->f_count);
      }
    } else if (event == 2) {
      trilace.write_finalize_cell(reader->final_idx);
    } else {
      warn_unknown_event(event, *reader);
    }
  }
  if (threaded_writer != nullptr) threaded_writer->on_failure(nullptr);
  if (threaded_reader != nullptr) threaded_reader->on_input_delay(nullptr);

  trilace.close(true, true);
  if (progress) progress->finish();
  if (options.verbose) {
    // The counts below are the writers' own: they must have written all.
    if (threaded_writer != nullptr) threaded_writer->wait_until_written();
    reader->report(stderr);
    if (tally) tally->report(stderr);
    if (edge_limit) {
      fprintf(stderr, "max-edge: %" PRId64 " triangles with an edge longer than %g left out\n",
              edge_limit->left_out(), options.max_edge);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    fprintf(stderr, "trilace: needed %g seconds\n", seconds.count());
    fprintf(stderr,
            "read %" PRId64 " points. produced TIN with %" PRId64 " vertices and %" PRId64
            " triangles\n",
            reader->p_count, written->v_count, written->f_count);
  }
  reader->close(true);
  reader.reset();
  writer->close(true, true);
  writer.reset();
  staged.commit();
  if (prj) prj->file->commit();
  return 0;
}

}  // namespace

// A Failure or an allocation that failed ends the run here: by then the
// unwinding has removed the output's temporary name and every temporary
// file, so only the line is left to print.
int main(int argc, char** argv) {
  return report_failure([&] { return run(argc, argv); });
}
