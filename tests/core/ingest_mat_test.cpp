#include <gtest/gtest.h>

#include "ingest_test_support.hpp"
#include "signal/ingest/mat.hpp"
#include "signal/ingest/read_path.hpp"

namespace tolvar {
namespace {

using testing::content_of;
using testing::failure_text;
using testing::TraceContent;

TEST(ReadMatFile, ReadsFilesSavedBySciPy) {
  // tests/data/make_fixtures.py; the char array, cell array and structure are skipped quietly.
  const TraceContent expected{
      {0, 0.5, 1, 1.5}, {{"speed", {1, 2, 3, 4}}, {"gear", {1, 2, 2, 3}}, {"grid", {1, 3, 2, 4}}}};
  for (const char* name : {"scipy_v5.mat", "scipy_v5_compressed.mat"}) {
    ::testing::internal::CaptureStdout();
    const auto trace = read_trace_file(testing::test_data(name));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(trace) << name << ": " << failure_text(trace);
    EXPECT_EQ(content_of(*trace), expected) << name;
  }
}

}  // namespace
}  // namespace tolvar
