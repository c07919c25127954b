// The output formats and the one a file name names. A name names the format
// of its last extension, in any case ("dem.TIF", "coast.offshore.tif"); only
// when that extension names none does the first extension contained in the
// name count, in the order of OutputFormat (".sma" in "tin.sma.bak").
#ifndef TRILACE_OUTPUT_FORMAT_H
#define TRILACE_OUTPUT_FORMAT_H

enum class OutputFormat { NONE, SMA, SMB, OFF, VTK, TIF, ASC };

// `name` is the file's own name, without its directories.
OutputFormat format_named_by(const char* name);

// The formats' flags and extensions, for messages: "-osma (.sma), ...".
const char* output_format_list();

#endif
