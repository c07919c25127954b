#include "output_format.h"

#include <strings.h>

#include <cstring>

namespace {

struct Named {
  const char* extension;  // with its dot
  OutputFormat format;
};

// In the order of OutputFormat: the contained-extension rule takes the
// first that matches. ".tiff" names GeoTIFF as its last extension only.
const Named kExtensions[] = {
    {".sma", OutputFormat::SMA}, {".smb", OutputFormat::SMB}, {".off", OutputFormat::OFF},
    {".vtk", OutputFormat::VTK}, {".tif", OutputFormat::TIF}, {".asc", OutputFormat::ASC},
    {".tiff", OutputFormat::TIF},
};

}  // namespace

OutputFormat format_named_by(const char* name) {
  if (const char* dot = strrchr(name, '.')) {
    for (const Named& named : kExtensions) {
      if (strcasecmp(dot, named.extension) == 0) return named.format;
    }
  }
  for (const Named& named : kExtensions) {
    if (strstr(name, named.extension) != nullptr) return named.format;
  }
  return OutputFormat::NONE;
}

const char* output_format_list() {
  return "-osma (.sma), -osmb (.smb), -ooff (.off), -ovtk (.vtk), -otif (.tif), -oasc (.asc)";
}
