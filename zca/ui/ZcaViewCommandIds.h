#pragma once
// The command ids only the ZCA view has; the others are the call windows'
// (CallViewCommandIds.h). The numbers are fixed.

namespace cmd {

enum ZcaViewCommand : int {
    kMakeMapFiles = 33280,
};

}  // namespace cmd
