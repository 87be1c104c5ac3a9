// The main of every GoogleTest program. GoogleTest ends with status 0 when cases were
// skipped; ctest would then show the program as passed. Here a program that skipped a case
// and failed none ends with status 77 (ctest's SKIP_RETURN_CODE) after one line per skipped
// case with its reason, the same shape as Qt Test's "SKIP   :" lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSkipReturnCode = 77;

class SkipListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult* r = info.result();
        if (!r || !r->Skipped()) return;
        std::string reason;
        for (int i = 0; i < r->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = r->GetTestPartResult(i);
            if (part.type() == ::testing::TestPartResult::kSkip && part.message() && *part.message()) {
                reason = part.message();
                break;
            }
        }
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        if (reason.empty()) reason = "no reason given";
        lines_.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " + reason);
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        for (const std::string& l : lines_) std::printf("SKIP   : %s\n", l.c_str());
        std::fflush(stdout);
    }

private:
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
    const int rc = RUN_ALL_TESTS();
    if (rc != 0) return rc;
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkipReturnCode : 0;
}
