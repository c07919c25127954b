// The whole pipeline as the driver runs it with more than one thread, from
// an SPB stream (input that begins with the SPB format byte 7) or an SPA
// stream (any other input), through a reader in its own thread, the
// streaming engine and a writer in its own thread into a writer that keeps
// nothing. Mutated
// streams break every promise a finalized stream makes: cells finalized
// twice or out of order, points after their cell, cell 0 early, boxes that
// do not hold the points, coordinates that are not numbers.
//
// An input that begins with 'F' runs the rest as -finalize does: the stream
// is read through and finalized on the fly (whatever its own method, with
// leaves of two points, so that small inputs make deep trees, and a budget
// so small that waiting points keep going to the temporary file). The
// stream the engine then receives must never send a point into finalized
// space.
//
// The engine ends the process with status 1 on the contradictions it
// detects; such an input is a handled outcome. The writer checks the mesh
// stream it receives: every corner refers to a vertex already written and
// not yet released.
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "smwriteinthread.h"
#include "smwriter.h"
#include "spreadasfinalized.h"
#include "spreader_spa.h"
#include "spreader_spb.h"
#include "spreadinthread.h"
#include "spfeed.h"
#include "trilace.h"

namespace {

constexpr uint8_t kSpbFormatByte = 7;
constexpr uint8_t kFinalizeByte = 'F';
// Two blocks of waiting points: nearly every append first sends what waits
// to the temporary file.
constexpr uint64_t kTinyBudget = 800;

class CheckingWriter : public SMwriter_nil {
 public:
  void write_vertex(const float* v) override {
    released.push_back(false);
    SMwriter_nil::write_vertex(v);
  }
  void write_triangle(const int64_t* t, const bool* final) override {
    for (int k = 0; k < 3; k++) {
      if (t[k] < 0 || t[k] >= v_count) fuzz::fail("a triangle refers to an unwritten vertex");
      if (released[static_cast<size_t>(t[k])]) fuzz::fail("a triangle refers to a released vertex");
    }
    for (int k = 0; k < 3; k++) {
      if (final[k]) released[static_cast<size_t>(t[k])] = true;
    }
    SMwriter_nil::write_triangle(t, final);
  }

 private:
  std::vector<bool> released;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool finalize = size > 0 && data[0] == kFinalizeByte;
  if (finalize) {
    data++;
    size--;
  }
  const bool spb = size > 0 && data[0] == kSpbFormatByte;
  fuzz::Streams streams(data, size);
  std::unique_ptr<SPreader> owned;
  if (spb) {
    owned = std::make_unique<SPreader_spb>();
  } else {
    owned = std::make_unique<SPreader_spa>();
  }
  auto open = [&] {
    return spb ? static_cast<SPreader_spb&>(*owned).open(streams.open())
               : static_cast<SPreader_spa&>(*owned).open(streams.open());
  };
  auto checking = std::make_unique<CheckingWriter>();
  Trilace trilace;

  auto body = [&] {
    if (!open()) return;
    if (finalize) {
      if (owned->datatype != SP_FLOAT &&
          (owned->datatype != SP_DOUBLE || !owned->bb_min_f || !owned->bb_max_f)) {
        return;
      }
      auto finalized = std::make_unique<SPreadAsFinalized>();
      finalized->open(std::move(owned), "", kTinyBudget, 2);
      owned = std::move(finalized);
    } else if (!has_box_of_datatype(*owned)) {
      fuzz::bounding_box_pass(*owned, open);
    }
    if (owned->datatype != SP_FLOAT && owned->datatype != SP_DOUBLE) return;
    if (!owned->bb_min_f || !owned->bb_max_f) return;
    // Two threads beside this one, as the tool runs them: the reader's
    // events and the writer's calls cross the pipeline's channels.
    SPreadInThread reader(std::move(owned));
    SMwriteInThread threaded_writer(std::move(checking));
    threaded_writer.on_failure([&reader](std::exception_ptr error) { reader.stop_for(error); });
    reader.on_input_delay([&threaded_writer] { threaded_writer.hand_over(); });
    threaded_writer.set_nverts(reader.npoints);
    trilace.open(&threaded_writer);
    if (reader.offset_d) trilace.set_offset(reader.offset_d.get());
    feed_boundingbox(reader, trilace);
    for (size_t events = 0;; events++) {
      if (!finalize && events > size + 1) {
        fuzz::fail("the reader delivers more events than its input can hold");
      }
      const int event = reader.read_event();
      if (event == 0) break;
      if (event == 1) {
        feed_point(reader, trilace);
      } else {
        trilace.write_finalize_cell(reader.final_idx);
      }
    }
    trilace.close(true, true);
    if (finalize && trilace.points_in_finalized_space() > 0) {
      fuzz::fail("the finalized stream sent a point into finalized space");
    }
    reader.close(true);
    threaded_writer.close(true, true);
  };
  fuzz::check_exit(fuzz::run_trapping_exit(body), {1});
  return 0;
}
