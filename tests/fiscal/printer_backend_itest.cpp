// The CUPS printer backend against a private cupsd with raw queues on
// network "printers" that listen on 127.0.0.1.
#include "fiscal/printer_backend.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/cups_environment.hpp"

namespace pelvarok {
namespace {

using testing::CupsEnvironment;
using testing::PrivateCupsd;
using testing::RawPrinter;

// The span does not copy, so the string must outlive its use. A temporary made in the call
// expression lives until that full expression ends, which covers a submit_print_job call.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The result points into the list and is valid only while that vector lives unchanged; callers
// keep the list in a local. Null means no queue has that system name.
const PrinterInfo* find(const std::vector<PrinterInfo>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PrinterInfo& p) { return p.system_name == name; });
  return it == list.end() ? nullptr : &*it;
}

// One scheduler and its queues for the whole run.
CupsEnvironment& cups = testing::add_cups_environment({
    {"receipt", "kitchen", "office"},
    {{"receipt80", "receipt", "  XPrinter XP-80C \t"},
     // A queue that describes itself with another queue's name.
     {"kitchen", "kitchen", "receipt80"},
     {"office", "office", "Office laser"},
     {"pos58", "office", ""},
     {"closed", "office", "Closed queue"}},
    {"lpadmin -d office", "cupsdisable pos58", "cupsreject closed"},
});

// The scheduler and its printers are shared by the tests, so jobs from earlier tests are still
// counted. Tests therefore take a job count first and compare against it. A failed ready() check
// in SetUp keeps the test body from running with null pointers.
class CupsBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.ready());
    cupsd_ = &cups.cupsd();
    receipt_ = &cups.printer("receipt");
    kitchen_ = &cups.printer("kitchen");
  }
  PrivateCupsd* cupsd_ = nullptr;
  RawPrinter* receipt_ = nullptr;
  RawPrinter* kitchen_ = nullptr;
  CupsPrinterBackend backend_;
};

// The paused and the rejecting queue are listed too, which makes five. An empty description stays
// empty and is not replaced by the queue name.
TEST_F(CupsBackend, ListsEveryQueueWithDescriptionDefaultStateAndGuess) {
  const auto list = backend_.list_system_printers();
  ASSERT_EQ(list.size(), 5u) << cupsd_->error_log();
  const PrinterInfo* receipt = find(list, "receipt80");
  ASSERT_NE(receipt, nullptr);
  EXPECT_EQ(receipt->name, "XPrinter XP-80C") << "the description is trimmed";
  EXPECT_FALSE(receipt->driver.empty());
  EXPECT_FALSE(receipt->is_default);
  EXPECT_EQ(receipt->state, PrinterState::kIdle);
  EXPECT_TRUE(receipt->receipt_like);

  const PrinterInfo* office = find(list, "office");
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(office->name, "Office laser");
  EXPECT_TRUE(office->is_default);
  EXPECT_FALSE(office->receipt_like);

  const PrinterInfo* paused = find(list, "pos58");
  ASSERT_NE(paused, nullptr);
  EXPECT_EQ(paused->name, "");
  EXPECT_EQ(paused->state, PrinterState::kPaused);
  EXPECT_FALSE(paused->receipt_like) << "the queue name takes no part in the guess";

  const PrinterInfo* kitchen = find(list, "kitchen");
  ASSERT_NE(kitchen, nullptr);
  EXPECT_TRUE(kitchen->receipt_like) << "its description holds the marker \"receipt\"";
}

TEST_F(CupsBackend, RawJobArrivesByteForByteWithItsTitle) {
  std::string bytes;
  // Covers each byte value once, NUL and control bytes included, so a filter or text conversion on
  // the way would change the job. With the 16 bytes appended below, the job is 272 bytes long.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\x1b@\x1bt\x11\x8f\xe0\xa8\xa2\xa5\xe2\n\x1dV\x42\x03";  // init, code page 866 text, cut
  const auto before = receipt_->wait_for_jobs(0, 0).size();
  auto r = backend_.submit_print_job("receipt80", "Chek #1042", as_bytes(bytes));
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto jobs = receipt_->wait_for_jobs(before + 1, 30000);
  ASSERT_EQ(jobs.size(), before + 1) << cupsd_->error_log();
  EXPECT_EQ(jobs.back(), bytes);

  cups_job_t* cups_jobs = nullptr;
  // The job may already be finished once the printer has its data, so completed jobs must be
  // included. The 0 asks for jobs of all users. Other jobs may be in the history as well, hence
  // the search for one matching title.
  const int n = cupsGetJobs(&cups_jobs, "receipt80", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_GT(n, 0);
  bool titled = false;
  for (int i = 0; i < n; ++i) titled |= std::string(cups_jobs[i].title ? cups_jobs[i].title : "") == "Chek #1042";
  cupsFreeJobs(n, cups_jobs);
  EXPECT_TRUE(titled);
}

TEST_F(CupsBackend, JobFindsItsQueueByNameNeverByAnotherQueuesDescription) {
  const auto receipts_before = receipt_->wait_for_jobs(0, 0).size();
  const auto kitchen_before = kitchen_->wait_for_jobs(0, 0).size();
  // "kitchen" describes itself as "receipt80"; the job must still go to the queue named receipt80.
  ASSERT_TRUE(backend_.submit_print_job("receipt80", "drawer", as_bytes("\x1bp\x00\x19\xfa")).ok());
  ASSERT_EQ(receipt_->wait_for_jobs(receipts_before + 1, 30000).size(), receipts_before + 1);
  // Waits up to 1.5 s for a job that must not come, so a misrouted one has time to show up. The
  // unchanged count is the expected result.
  EXPECT_EQ(kitchen_->wait_for_jobs(kitchen_before + 1, 1500).size(), kitchen_before);
}

// The name becomes the test name suffix, so it may hold only letters, digits and underscores.
struct MissingCase {
  const char* name;
  const char* printer;
};

// Adding WithParamInterface to the plain fixture lets these table tests share its setup, while the
// TEST_F cases stay free of parameters.
class CupsBackendMissing : public CupsBackend, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(CupsBackendMissing, IsPrinterMissingWithTheName) {
  auto r = backend_.submit_print_job(GetParam().printer, "t", as_bytes("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "printer_missing");
  // The byte pairs are the UTF-8 guillemets around the name; an empty name gives an empty pair of
  // them.
  EXPECT_EQ(r.error().message, std::string("\xc2\xab") + GetParam().printer + "\xc2\xbb printeri topilmadi");
}

// Descriptions are display text only: neither "Office laser" nor the trimmed "XPrinter XP-80C" may
// select a queue, though both belong to existing ones.
INSTANTIATE_TEST_SUITE_P(Table, CupsBackendMissing,
                         ::testing::Values(MissingCase{"no_such_queue", "XP-58"},
                                           MissingCase{"a_description_only", "Office laser"},
                                           MissingCase{"trimmed_description_only", "XPrinter XP-80C"},
                                           MissingCase{"empty", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// The queue exists, so this must differ from printer_missing. The words after the prefix come from
// CUPS, so the test only requires that some are there.
TEST_F(CupsBackend, QueueThatRejectsJobsIsPrintFailedWithCupsText) {
  auto r = backend_.submit_print_job("closed", "t", as_bytes("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "print_failed");
  const std::string prefix = "Chop etilmadi: ";
  ASSERT_EQ(r.error().message.rfind(prefix, 0), 0u) << r.error().message;
  EXPECT_GT(r.error().message.size(), prefix.size());
}

}  // namespace
}  // namespace pelvarok
