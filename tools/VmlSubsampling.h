#pragma once
// The measure-file subsampler's run: opens a measure file, creates the
// output measure file and reads the input's records through to the end.
// The output holds only the measure file's first line. An output that is
// the input itself (the same file under any name) is refused, since
// creating it would empty the input before it is read. The output replaces
// an old file only once it is complete. No Qt.
#include <string>

class VmlSubsampling {
public:
    // 1 done; 0 when the input does not open as a measure file; -1 when the
    // output is the input; -2 when the output cannot be written.
    static int Run(const std::string& inputPath, const std::string& outputPath);
};
