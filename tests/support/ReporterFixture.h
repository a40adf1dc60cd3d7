#pragma once
// The fixture of the progress clients' tests: a recording window and a job
// log in a temporary folder, both fed by one reporter, and what each of
// them received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/Reporter.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace txtest {

class ReporterFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(reporter.OpenJobLog(dir.Path() + "\\job.log")); }
    void TearDown() override { reporter.CloseJobLog(); }
    // The job log's lines after its header, without their time stamps.
    std::vector<std::string> Log() {
        auto texts = LogTexts(dir.Read("job.log"));
        return std::vector<std::string>(texts.begin() + 2, texts.end());
    }
    // The lines the window's message list was given, in order.
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (const std::string& call : window.Calls())
            if (call.rfind("show ", 0) == 0) out.push_back(call.substr(5));
        return out;
    }
    TempDir dir;
    RecordingWindow window;
    tx::Reporter reporter{&window};
};

}  // namespace txtest
