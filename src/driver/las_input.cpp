/*
 * Carries what LAS inputs bring into a run. apply_las_input finds the SPreader_las readers behind
 * the reader, whether it is a single reader or part of an SPreadConcat, and refuses a LAS-only
 * option when there are none. It then passes their common coordinate system on: the EPSG code into
 * the raster options, or the WKT returned for stage_prj to write beside an ESRI ASCII grid.
 */
#include "las_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "lasutility.h"
#include "spreader_concat.h"
#include "spreader_las.h"

namespace {

// The LAS readers of the run: the reader itself, or those among several
// inputs.
std::vector<SPreader_las*> las_readers(SPreader& reader) {
  std::vector<SPreader*> inputs = {&reader};
  // A concatenation is replaced by its parts, and inputs of other formats are skipped, so mixed
  // inputs yield only the LAS ones.
  if (auto* concat = dynamic_cast<SPreadConcat*>(&reader)) inputs = concat->readers();
  std::vector<SPreader_las*> las;
  for (SPreader* input : inputs) {
    if (auto* one = dynamic_cast<SPreader_las*>(input)) las.push_back(one);
  }
  return las;
}

bool same_crs(const LasCrs& a, const LasCrs& b) {
  return a.declared == b.declared && a.horizontal_epsg == b.horizontal_epsg &&
         a.vertical_epsg == b.vertical_epsg && a.wkt == b.wkt;
}

// The coordinate system of all LAS inputs; tiles that disagree give none
// (with a warning) rather than a guess.
LasCrs common_crs(const std::vector<SPreader_las*>& las) {
  for (const SPreader_las* one : las) {
    // Every reader is compared with the first, including the first itself, and a single mismatch
    // ends the search.
    if (same_crs(one->crs(), las.front()->crs())) continue;
    fprintf(stderr,
            "WARNING: the LAS inputs have different coordinate systems; the output carries "
            "none\n");
    return LasCrs();
  }
  return las.front()->crs();
}

}  // namespace

std::string apply_las_input(SPreader& reader, Options& options, const OutputRow* output) {
  const std::vector<SPreader_las*> las = las_readers(reader);
  if (las.empty()) {
    // With no LAS input and no LAS option there is nothing to apply and no WKT to return.
    if (options.first_las_option == nullptr) return "";
    fprintf(stderr, "ERROR: %s works only with LAS input\n", options.first_las_option);
    reader.close(true);
    exit(1);
  }
  // Several inputs frame their points themselves, whatever the headers say.
  if (options.finalize || las.front() != &reader) {
    // The reader differs from the first LAS reader only when it is a concatenation.
    for (SPreader_las* one : las) one->drop_header_frame();
  }
  const LasCrs crs = common_crs(las);
  const bool tif = output != nullptr && output->format == OutputFormat::TIF;
  const bool asc = output != nullptr && output->format == OutputFormat::ASC;
  // An EPSG code given on the command line (nonzero) wins over the file's.
  if (tif && options.raster.epsg == 0) {
    options.raster.epsg = crs.horizontal_epsg;
    if (crs.declared && crs.horizontal_epsg == 0) {
      fprintf(stderr,
              "WARNING: the LAS file's coordinate system has no EPSG code; the GeoTIFF carries "
              "none (give one with -epsg)\n");
    }
  }
  if (asc && crs.declared && crs.wkt.empty()) {
    fprintf(stderr,
            "WARNING: the LAS file's coordinate system has no WKT; no .prj is written beside the "
            "grid\n");
  }
  // Only an ASCII grid needs the WKT; every other output gets the empty string, so stage_prj
  // writes nothing.
  return asc ? crs.wkt : "";
}

std::unique_ptr<StagedPrj> stage_prj(const OutputRow* output_row, const char* output,
                                     const std::string& wkt) {
  if (output_row == nullptr || output_row->format != OutputFormat::ASC || output == nullptr ||
      wkt.empty()) {
    return nullptr;
  }
  auto prj = std::make_unique<StagedPrj>();
  prj->name = output;
  const char* base = last_path_component(output);
  // The dot is sought in the last path component only, so a dot in a directory is ignored, but the
  // cut counts from the full path: "out/dem.asc" keeps 7 characters, "out/dem", and becomes
  // "out/dem.prj"; a name with no dot simply gains ".prj".
  if (const char* dot = strrchr(base, '.')) prj->name.resize(static_cast<size_t>(dot - output));
  prj->name += ".prj";
  prj->file = std::make_unique<StagedOutput>(prj->name.c_str());
  const char* name = prj->name.c_str();
  FILE* file = LASfopen(prj->file->file(), "w");
  if (file == nullptr) fail_run(1, "ERROR: cannot open file '%s' for write.", name);
  const bool written = fwrite(wkt.data(), 1, wkt.size(), file) == wkt.size();
  // The file is closed whether or not the write succeeded, and either failure ends the run.
  if (fclose(file) != 0 || !written) fail_run(1, "ERROR: cannot write '%s'", name);
  return prj;
}
