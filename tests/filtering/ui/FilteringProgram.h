#pragma once
// The running program with one call window open and the filtering dialogs
// behind its commands, registered as the program's start registers them.
#include "display/ui/CallViewServices.h"
#include "filtering/ui/FilteringTools.h"
#include "tests/app/ui/ZcViewFixture.h"

namespace qwtest {

class FilteringProgram : public ZcViewFixture {
protected:
    explicit FilteringProgram(const char* scratchName) : ZcViewFixture(scratchName) {}
    void SetUp() override {
        FilteringTools::Register();
        ZcViewFixture::SetUp();
    }
    void TearDown() override {
        CallViewServices::Instance().fileDialog = {};
        ZcViewFixture::TearDown();
    }
};

}  // namespace qwtest
