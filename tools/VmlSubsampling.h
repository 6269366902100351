#pragma once
// The measure-file subsampler's run: copies up to a number of records per
// folder from one measure file ("_VML.txt") into a new one, each folder
// under its own heading, in the input's order. A folder with more records
// gives that many spread evenly over its records (the first always among
// them), so that a subsample covers the whole night rather than its first
// minutes; a folder with fewer gives them all.
//
// An output that is the input itself (the same file under any name) is
// refused, since creating it would empty the input before it is read. The
// output replaces an old file only once it is complete. No Qt.
#include <string>

class VmlSubsampling {
public:
    struct Counts {
        int folders = 0;  // folder headings with records in the input
        int records = 0;  // records read
        int copied = 0;   // records written
    };

    // 1 done; 0 when the input does not open as a measure file; -1 when the
    // output is the input; -2 when the output cannot be written.
    static int Run(const std::string& inputPath, const std::string& outputPath, int perFolder,
                   Counts* counts = nullptr);
};
