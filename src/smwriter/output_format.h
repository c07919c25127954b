// The output formats the writers know.
#ifndef TRILACE_OUTPUT_FORMAT_H
#define TRILACE_OUTPUT_FORMAT_H

enum class OutputFormat { SMA, SMB, OFF, VTK, TIF, ASC, PLY };

#endif
