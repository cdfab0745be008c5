/*
 * Checks that an update package is accepted only with a matching minisign signature, and that
 * base64 decoding accepts only canonical text. Most cases let an UpdateSigner sign a fixed
 * package, then alter one part of the package, the signature file or the key and compare the exact
 * error. Signatures and keys are passed as base64 of an entire minisign text file, whose second
 * line holds base64 again. The last test repeats the check with files made by the real minisign
 * program, so the signer helper is not the only source of valid input.
 */
#include "update/signature.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/update_signer.hpp"

// POSIX leaves this declaration to the program. It is passed on so that the spawned tool gets the
// environment of the test.
extern char** environ;

namespace pelvarok::updater {
namespace {

using testing::UpdateSigner;

// The literal is split because a hex escape takes in every hex digit that follows, and the E would
// become part of it. The size is 4 + 5000 + 3 = 5007 bytes, so positions 10 and 2500 both fall
// among the p's.
const std::string kPackage = std::string("\x7f" "ELF", 4) + std::string(5000, 'p') + "end";

// Works on a copy and changes a single bit, so 'p' (0x70) becomes 'q' (0x71) and the length stays
// the same. `pos` must lie inside the string.
std::string flip_byte(std::string s, std::size_t pos) {
  s[pos] = static_cast<char>(s[pos] ^ 0x01);
  return s;
}

// Replaces line `index` of a signature file (0-based).
std::string replace_line(const std::string& file, int index, const std::string& line) {
  // Expects every line, the last included, to end in a newline, and `index` to name an existing
  // line. The rebuilt file ends in a newline too.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    auto end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  lines[index] = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Swaps the two-byte algorithm label at the start of the decoded signature line and leaves the
// remaining bytes alone. `algorithm` must be two characters long, or the decoded length changes
// and a different error would result.
std::string with_algorithm(const std::string& file, const std::string& algorithm) {
  auto start = file.find('\n') + 1;
  auto line = file.substr(start, file.find('\n', start) - start);
  auto raw = decode_base64(line).value();
  raw.replace(0, 2, algorithm);
  return replace_line(file, 1, UpdateSigner::base64(raw));
}

// The signature is a function because the signing key does not exist until the fixture has been
// built; the table itself is made without one.
struct SignatureCase {
  const char* name;
  std::function<std::string(const UpdateSigner& signer)> signature;  // base64 text for the manifest
  std::string package;
  const char* error;  // nullptr: accepted
};

class UpdateSignature : public ::testing::TestWithParam<SignatureCase> {
 protected:
  // The framework builds a new fixture for each case, so cases share no signer. Signature and
  // public key must come from this same object to match.
  UpdateSigner signer_;
};

TEST_P(UpdateSignature, AcceptsOnlyAnUntouchedPackageSignedByTheConfiguredKey) {
  const auto& c = GetParam();
  auto result = verify_update_signature(c.package, c.signature(signer_), signer_.public_key_text());
  if (c.error == nullptr) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

// Both the prehashed and the legacy form must pass, and a relabelled signature must fail because
// the label selects how the package is checked. The "another_key" case relies on a second
// UpdateSigner having a different key, which is reported separately from a failed verification.
// The "!" in the bad base64 text is character code 33 and follows twelve valid characters, hence
// offset 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateSignature,
    ::testing::Values(
        SignatureCase{"prehashed", [](auto& s) { return s.signature_text(kPackage, true); }, kPackage, nullptr},
        SignatureCase{"legacy", [](auto& s) { return s.signature_text(kPackage, false); }, kPackage, nullptr},
        SignatureCase{"prehashed_flipped_byte", [](auto& s) { return s.signature_text(kPackage, true); },
                      flip_byte(kPackage, 2500), "The signature verification failed"},
        SignatureCase{"legacy_flipped_last_byte", [](auto& s) { return s.signature_text(kPackage, false); },
                      flip_byte(kPackage, kPackage.size() - 1), "The signature verification failed"},
        SignatureCase{"package_cut_short", [](auto& s) { return s.signature_text(kPackage, true); },
                      kPackage.substr(0, kPackage.size() - 1), "The signature verification failed"},
        SignatureCase{"another_key",
                      [](auto&) { return UpdateSigner().signature_text(kPackage, true); }, kPackage,
                      "The signature was created with a different key than the one provided"},
        SignatureCase{"tampered_trusted_comment",
                      [](auto& s) {
                        // The trusted comment is covered by the global signature on the last line,
                        // so editing it must fail although the package is untouched.
                        return UpdateSigner::base64(
                            replace_line(s.signature_file(kPackage), 2, "trusted comment: timestamp:1900000000"));
                      },
                      kPackage, "The signature verification failed"},
        SignatureCase{"untrusted_comment_is_free",
                      [](auto& s) {
                        // No signature covers the first line, so any text after its prefix is
                        // accepted.
                        return UpdateSigner::base64(replace_line(s.signature_file(kPackage), 0, "untrusted comment: x"));
                      },
                      kPackage, nullptr},
        SignatureCase{"unknown_algorithm",
                      [](auto& s) { return UpdateSigner::base64(with_algorithm(s.signature_file(kPackage), "Xx")); },
                      kPackage, "Unexpected signature algorithm"},
        SignatureCase{"legacy_label_on_prehashed_signature",
                      [](auto& s) { return UpdateSigner::base64(with_algorithm(s.signature_file(kPackage), "Ed")); },
                      kPackage, "The signature verification failed"},
        SignatureCase{"missing_global_signature",
                      [](auto& s) {
                        auto f = s.signature_file(kPackage);
                        // The search starts before the final newline and so finds the end of the
                        // third line. Adding one keeps that newline and drops just the global
                        // signature.
                        return UpdateSigner::base64(f.substr(0, f.rfind('\n', f.size() - 2) + 1));
                      },
                      kPackage, "Invalid encoding in minisign data"},
        SignatureCase{"short_signature_line",
                      [](auto& s) { return UpdateSigner::base64(replace_line(s.signature_file(kPackage), 1, "RUQx")); },
                      kPackage, "Invalid encoding in minisign data"},
        SignatureCase{"bad_base64", [](auto&) { return std::string("dW50cnVzdGVk!A=="); }, kPackage,
                      "Invalid symbol 33, offset 12."},
        SignatureCase{"bad_base64_length", [](auto&) { return std::string("abc"); }, kPackage,
                      "Invalid input length 3"},
        SignatureCase{"not_utf8", [](auto&) { return std::string("/w=="); }, kPackage,
                      "The signature /w== could not be decoded, please check if it is a valid base64 string. The "
                      "signature must be the contents of the `.sig` file generated by the packaging tool."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UpdateSignature, RefusesAPublicKeyThatIsNotAMinisignKey) {
  UpdateSigner signer;
  auto sig = signer.signature_text(kPackage);
  // The outer base64 is valid here; the key line inside is too short to hold a key.
  auto garbled = verify_update_signature(kPackage, sig, UpdateSigner::base64("untrusted comment: k\nRWQx\n"));
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error(), "Invalid encoding in minisign data");
  // The text has 11 characters, not a multiple of four. The length is reported first, although the
  // blank and the "!" are invalid as well.
  auto not_base64 = verify_update_signature(kPackage, sig, "not base64!");
  ASSERT_FALSE(not_base64.ok());
  EXPECT_EQ(not_base64.error(), "Invalid input length 11");
}

struct Base64Case {
  const char* text;
  const char* decoded;  // nullptr: error
  const char* error;
};

class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesCanonicalTextOnly) {
  const auto& c = GetParam();
  auto r = decode_base64(c.text);
  if (c.decoded) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.decoded);
    // Encoding the result again must give the same text, which shows that each value has one
    // accepted spelling.
    EXPECT_EQ(encode_base64(*r), c.text);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Unused bits in the last symbol must be zero. "Zg==" gives "f", but in "Zh==" the h has the value
// 33, binary 100001, and its low four bits are not all zero; the error shows its character code,
// 104. Padding may stand only at the very end, so joined texts such as "Zg==Zg==" are refused at
// the first "=". The "-" of the URL alphabet is not accepted.
INSTANTIATE_TEST_SUITE_P(Cases, StrictBase64,
                         ::testing::Values(Base64Case{"", "", nullptr}, Base64Case{"Zg==", "f", nullptr},
                                           Base64Case{"Zm8=", "fo", nullptr}, Base64Case{"Zm9v", "foo", nullptr},
                                           Base64Case{"Zg=", nullptr, "Invalid input length 3"},
                                           Base64Case{"Z===", nullptr, "Invalid padding at offset 1"},
                                           Base64Case{"Zg==Zg==", nullptr, "Invalid padding at offset 2"},
                                           Base64Case{"Zh==", nullptr, "Invalid last symbol 104, offset 1."},
                                           Base64Case{"Zm9=", nullptr, "Invalid last symbol 57, offset 2."},
                                           Base64Case{"Zm 9", nullptr, "Invalid symbol 32, offset 2."},
                                           Base64Case{"Zm-v", nullptr, "Invalid symbol 45, offset 2."}));

// The real minisign tool's files, both forms, verify; a changed package does not.
TEST(UpdateSignature, AcceptsFilesMadeByTheMinisignTool) {
  testing::TempDir dir;
  // Returns the exit code of the program, or -1 if it could not be started or did not exit
  // normally. A machine without minisign therefore fails this test and does not skip it.
  auto run = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which live until this function returns; the
    // list must end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waiting here ensures that the tool has finished writing its files before the next step reads
    // them.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto pub = dir.file("k.pub"), sec = dir.file("k.sec"), pkg = dir.file("pkg");
  // -W creates the key without a password, so that the tool does not stop to ask for one.
  ASSERT_EQ(run({"minisign", "-G", "-W", "-q", "-p", pub, "-s", sec}), 0);
  testing::write_file(pkg, kPackage);
  ASSERT_EQ(run({"minisign", "-S", "-q", "-s", sec, "-m", pkg, "-x", pkg + ".ed", "-t", "release 0.3.0"}), 0);
  // -l asks for the legacy form, which signs the package itself and not its hash.
  ASSERT_EQ(run({"minisign", "-S", "-q", "-l", "-s", sec, "-m", pkg, "-x", pkg + ".legacy"}), 0);
  // The tool writes the key id in the comment line without leading zeros, so the
  // file's length changes with the key; its key line is always 56 characters.
  const auto pub_text = testing::read_file(pub);
  const auto key_line = pub_text.find('\n');
  ASSERT_NE(key_line, std::string::npos);
  // The key line decodes to 2 bytes of label, 8 of key id and 32 of key. These 42 bytes take 56
  // base64 characters, and the newline makes 57.
  ASSERT_EQ(pub_text.substr(key_line + 1).size(), 57u) << pub_text;
  const auto key = UpdateSigner::base64(pub_text);
  for (const char* suffix : {".ed", ".legacy"}) {
    const auto sig = UpdateSigner::base64(testing::read_file(pkg + suffix));
    auto good = verify_update_signature(kPackage, sig, key);
    EXPECT_TRUE(good.ok()) << suffix << ": " << good.error();
    // The same signature and key passed just above, so the flipped byte is the only possible
    // reason for the refusal.
    auto bad = verify_update_signature(flip_byte(kPackage, 10), sig, key);
    ASSERT_FALSE(bad.ok()) << suffix;
    EXPECT_EQ(bad.error(), "The signature verification failed");
  }
}

}  // namespace
}  // namespace pelvarok::updater
