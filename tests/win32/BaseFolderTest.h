// A fixture whose base folder is a fresh temporary folder (the program's
// base folder is restored afterwards), for code that reads files beside the
// program.
#pragma once

#include <string>

#include "Lumo/support/DocumentTestSupport.h"
#include "globals/ProgramValues.h"

class BaseFolderTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        savedBaseFolder_ = BaseFolder;
        BaseFolder = folder_.string();
    }
    void TearDown() override {
        BaseFolder = savedBaseFolder_;
        TempFolderTest::TearDown();
    }

private:
    std::string savedBaseFolder_;
};
