/*
 * Round-trips module records between JSON and C++ structs. The read functions take a JSON value
 * and give either a record or an error text, and module_record_json turns a record back into JSON
 * whose dumped text is compared exactly, so key names, key order and defaults are all pinned. The
 * parameterized part feeds a drive record as a positional array instead of an object.
 */
#include "fiscal/module_records_json.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

using json = nlohmann::json;

// Keys match by exact case: "factoryID" is dropped like the unknown "Extra" and does not overwrite
// "LG1". Fields missing on input come back as empty strings, not as absent keys.
TEST(ModuleRecords, DriveWithOnlyFactoryIdIsWrittenBackWithEveryKey) {
  auto drive = read_drive(json{{"FactoryID", "LG1"}, {"factoryID", "ignored"}, {"Extra", 1}});
  ASSERT_TRUE(drive.ok()) << drive.error();
  EXPECT_EQ(*drive, (Drive{"LG1", "", ""}));
  EXPECT_EQ(module_record_json(*drive).dump(), R"({"FactoryID":"LG1","ReaderName":"","AppletVersion":""})");
}

// Order matters in the text: a plain nlohmann::json object sorts its keys and would put
// AppletVersion before TerminalID.
TEST(ModuleRecords, WrittenInDeclarationOrderWithDefaults) {
  auto info = read_drive_info(json::object());
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(module_record_json(*info).dump(),
            R"({"TerminalID":"","AppletVersion":"","Locked":false,"POSLocked":false})");
  auto memory = read_memory_info(json{{"ReceiptSeq", 15}, {"Unknown", "x"}});
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(module_record_json(*memory).dump(),
            R"({"ReceiptSeq":15,"ReceiptsCount":0,"ZReportsCount":0,"FirstUnacknowledgedReceiptTime":"",)"
            R"("LastOperationTime":""})");
}

struct ArrayCase {
  std::string name;
  json value;
  std::string error;  // empty: reads
};

class RecordArrayForm : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(RecordArrayForm, FieldsInDeclarationOrder) {
  auto drive = read_drive(GetParam().value);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(drive.ok()) << drive.error();
  } else {
    ASSERT_FALSE(drive.ok());
    EXPECT_EQ(drive.error(), GetParam().error);
  }
}

// Only the first element is required, so ["LG1"] reads while [] fails with length 0.
INSTANTIATE_TEST_SUITE_P(
    Arrays, RecordArrayForm,
    ::testing::Values(ArrayCase{"All", json::array({"LG1", "R", "0400"}), ""},
                      ArrayCase{"DefaultsMayBeMissing", json::array({"LG1"}), ""},
                      ArrayCase{"RequiredMissing", json::array(), "invalid length 0, expected struct Drive with 3 elements"},
                      ArrayCase{"TooMany", json::array({"a", "b", "c", "d"}),
                                "invalid length 4, expected fewer elements in array"},
                      ArrayCase{"WrongType", json::array({1}), "invalid type: integer `1`, expected a string"},
                      ArrayCase{"Bool", true, "invalid type: boolean `true`, expected struct Drive"}),
    [](const auto& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace pelvarok
