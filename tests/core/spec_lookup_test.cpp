// Finding a template: the path rules, reading files, choosing the reader, and the lookup through
// the cache, a file path, TOLVAR_SPECS_DIR and the library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "spec_builder/spec_document.hpp"
#include "spec_builder/spec_file.hpp"
#include "spec_builder/spec_paths.hpp"
#include "spec_builder/template_lookup.hpp"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

std::string outcome(const Result<SpecTemplate>& read) {
  // Gives either "ok: " plus the metadata name or the error message, so the reader that ran shows
  // in the name.
  return read ? "ok: " + read->metadata.name : read.error().message();
}

std::string minimal_toml(std::string_view name) {
  // The smallest template that reads: a name, domain d, no parameters and the formula x > 0; the
  // JSON form below carries the same content.
  return "[metadata]\nname = '" + std::string(name) +
         "'\ndomain = 'd'\n[parameters]\n[formulas]\ndeterministic = 'x > 0'\n";
}
std::string minimal_json(std::string_view name) {
  return R"({"metadata": {"name": ")" + std::string(name) +
         R"(", "domain": "d"}, "parameters": {}, "formulas": {"deterministic": "x > 0"}})";
}

// A name counts as a path when it starts with "./" or "/", or when its last component has a
// non-empty stem with a lower-case toml, yml, yaml or json extension. A trailing "/" or "/." is
// ignored, but a trailing ".." is not. "../a" alone is not a path, yet "../a.json" is.
TEST(SpecPaths, FilePathTest) {
  const struct {
    std::string_view name;
    bool file;
  } cases[] = {
      {"./x", true},
      {"./", true},
      {".", false},
      {"/abs/name", true},
      {"a.toml", true},
      {"a.yml", true},
      {"a.yaml", true},
      {"a.json", true},
      {"a.TOML", false},
      {"specs/a.toml/", true},
      {"specs/a.toml/.", true},
      {".toml", false},
      {"a/..", false},
      {"a.toml/..", false},
      {"../a", false},
      {"../a.json", true},
      {"controls/overshoot", false},
      {"README.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_spec_file_path(c.name), c.file) << c.name;
}

TEST(SpecPaths, HintsAndDirectoryCandidates) {
  // The hint is the text after the last '.', or the whole name if there is none: "./x" gives "/x".
  // By contrast, path_extension looks only at the last component.
  EXPECT_EQ(trailing_format_hint("./x"), "/x");
  EXPECT_EQ(trailing_format_hint("a.b.json"), "json");
  EXPECT_EQ(trailing_format_hint("plain"), "plain");
  EXPECT_EQ(path_extension("dir.d/plain"), std::nullopt);
  EXPECT_EQ(path_extension("dir/x.md.toml"), "toml");

  const struct {
    std::string_view name;
    bool inside;
  } cases[] = {
      {"a", true},
      {"a/b", true},
      {"a/b.c", true},
      {"...", true},
      {"", false},
      {"/a", false},
      {"a//b", false},
      {"./a", false},
      {"a/./b", false},
      {"../a", false},
      {"a/..", false},
      {"a/", false},
      {"a/../../etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stays_inside_directory(c.name), c.inside) << c.name;

  // An empty directory leaves the name as it is, and a slash is added only when the directory
  // lacks one.
  EXPECT_EQ(join_specs_dir("", "a.toml"), "a.toml");
  EXPECT_EQ(join_specs_dir("d", "a.toml"), "d/a.toml");
  EXPECT_EQ(join_specs_dir("d/", "a.toml"), "d/a.toml");
}

// A temporary directory removed with everything in it, and TOLVAR_SPECS_DIR restored.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the buffer holds the created directory's path
    // afterwards.
    char pattern[] = "/tmp/tolvar-spec-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Saved before any test changes the variable, so TearDown can put it back; nullopt means it
    // was unset.
    if (const char* old = std::getenv("TOLVAR_SPECS_DIR")) saved_env_ = old;
  }
  void TearDown() override {
    // Removes the whole tree, files and folders made by write() included.
    fs::remove_all(dir_);
    if (saved_env_)
      ::setenv("TOLVAR_SPECS_DIR", saved_env_->c_str(), 1);
    else
      ::unsetenv("TOLVAR_SPECS_DIR");
  }
  std::string path(std::string_view relative) const { return (dir_ / relative).string(); }
  void write(std::string_view relative, std::string_view text) const {
    // Creates missing parent folders first, so nested names such as "specs/uav/geofence.toml" can
    // be written directly.
    fs::create_directories(fs::path(path(relative)).parent_path());
    // Binary mode writes the bytes unchanged, which the invalid-UTF-8 case relies on.
    std::ofstream(path(relative), std::ios::binary) << text;
  }

  fs::path dir_;
  std::optional<std::string> saved_env_;
};

using SpecFileReading = TempDir;

TEST_F(SpecFileReading, ReadsRegularFilesOnly) {
  write("ok.toml", "text");
  // The byte 0xE9 stands alone, which makes the contents invalid UTF-8.
  write("latin1.toml", "caf\xe9");
  fs::create_directory(path("folder"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // A link to a regular file reads as that file.
  fs::create_symlink(path("ok.toml"), path("link.toml"));

  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {path("ok.toml"), "ok"},
      {path("link.toml"), "ok"},
      {path("missing.toml"), "No such file or directory (os error 2)"},
      {path("folder"), "not a regular file"},
      {path("pipe"), "not a regular file"},  // refused without waiting for a writer
      {"/dev/null", "not a regular file"},
      {path("latin1.toml"), "the file's contents are not valid UTF-8"},
      {path("ok.toml") + std::string(1, '\0') + "x",
       "nul byte found in provided data at position: " + std::to_string(path("ok.toml").size())},
  };
  for (const auto& c : cases) {
    // On failure the error is a plain reason string, not a formatted message.
    auto read = read_spec_file(c.name);
    EXPECT_EQ(read ? "ok" : read.error(), c.expected) << c.name;
  }

  EXPECT_TRUE(names_regular_file(path("ok.toml")));
  EXPECT_TRUE(names_regular_file(path("link.toml")));
  EXPECT_FALSE(names_regular_file(path("folder")));
  EXPECT_FALSE(names_regular_file(path("pipe")));
  EXPECT_FALSE(names_regular_file(path("missing.toml")));
  // The same rules apply without reading: links are followed, and folders, FIFOs, missing files
  // and names containing NUL all give false.
  EXPECT_FALSE(names_regular_file(path("ok.toml") + std::string(1, '\0')));
}

TEST(SpecFile, Utf8ErrorReasons) {
  EXPECT_EQ(utf8_error_reason("fine \xc3\xa9"), "");
  // 0xFF can never start a sequence, so one byte is invalid at index 2.
  EXPECT_EQ(utf8_error_reason("ab\xff"), "invalid UTF-8 sequence of 1 bytes from index 2");
  // 0xE2 needs continuation bytes, but 0x28 is not one, so only the lead byte at index 1 is
  // invalid.
  EXPECT_EQ(utf8_error_reason("a\xe2\x28\xa1"), "invalid UTF-8 sequence of 1 bytes from index 1");
  // f0 9f 98 is a valid start of a four-byte sequence broken by the space, so three bytes are
  // invalid from index 1.
  EXPECT_EQ(utf8_error_reason("a\xf0\x9f\x98 b"), "invalid UTF-8 sequence of 3 bytes from index 1");
  // When the input ends in the middle of a sequence, the message says incomplete instead.
  EXPECT_EQ(utf8_error_reason("a\xe2\x82"), "incomplete UTF-8 sequence from index 1");
}

TEST(SpecDocument, HintChoosesTheReader) {
  const std::string toml = minimal_toml("T"), json = minimal_json("J");
  // The hint picks the reader: toml for TOML, json for JSON, yaml or yml for YAML, which also
  // accepts JSON. Any other hint, the upper-case TOML included, tries every reader.
  EXPECT_EQ(outcome(parse_spec_document(toml, "toml", "x")), "ok: T");
  EXPECT_EQ(outcome(parse_spec_document(json, "json", "x")), "ok: J");
  EXPECT_EQ(outcome(parse_spec_document(json, "yaml", "x")), "ok: J");  // JSON is YAML
  EXPECT_EQ(outcome(parse_spec_document(json, "yml", "x")), "ok: J");
  EXPECT_EQ(outcome(parse_spec_document(json, "TOML", "x")), "ok: J");  // unknown: tries all

  // With a known hint, only that reader runs, and its own error is reported with the label.
  const std::string toml_failure = outcome(parse_spec_document(json, "toml", "lbl"));
  EXPECT_TRUE(toml_failure.starts_with(
      "invalid specification configuration: failed to parse TOML from 'lbl': TOML parse error "
      "at line 1, column "))
      << toml_failure;
  EXPECT_TRUE(outcome(parse_spec_document(toml, "json", "lbl"))
                  .starts_with("invalid specification configuration: failed to parse JSON from "
                               "'lbl': "));
  EXPECT_TRUE(outcome(parse_spec_document("[1, 2", "yaml", "lbl"))
                  .starts_with("invalid specification configuration: failed to parse YAML from "
                               "'lbl': "));
  // When every reader fails, one combined message is given instead of any single reader's error.
  EXPECT_EQ(outcome(parse_spec_document("not a template", "", "lbl")),
            "invalid specification configuration: could not parse 'lbl' as TOML, JSON, or YAML; "
            "use a recognized file extension (.toml, .yaml, .json) for a clearer error");
}

TEST(TemplateLookup, LibraryAndItsMessages) {
  const struct {
    std::string_view name;
    std::string expected;
  } cases[] = {
      {"controls/overshoot", "ok: Overshoot"},
      {"controls\\overshoot", "ok: Overshoot"},
      {"",
       "invalid specification configuration: specification name cannot be empty; use a "
       "library key like 'controls/overshoot' or a path like './my_spec.toml'"},
      {"controls/overshoot.toml",
       "invalid specification configuration: failed to read specification file "
       "'controls/overshoot.toml': No such file or directory (os error 2)"},
      {"README.md",
       "invalid specification configuration: could not parse 'README.md' as TOML, JSON, or "
       "YAML; use a recognized file extension (.toml, .yaml, .json) for a clearer error"},
      {"references.bib",
       "invalid specification configuration: could not parse 'references.bib' as TOML, JSON, or "
       "YAML; use a recognized file extension (.toml, .yaml, .json) for a clearer error"},
      {"a.TOML",
       "invalid specification configuration: specification 'a.TOML' not found in the embedded "
       "library or TOLVAR_SPECS_DIR"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(load_template(c.name)), c.expected) << c.name;
}

using TemplateLookupFiles = TempDir;

TEST_F(TemplateLookupFiles, CacheKeepsTheFirstLoadOfAName) {
  const std::string file = path("a.toml");
  write("a.toml", minimal_toml("First"));
  EXPECT_EQ(outcome(load_template(file)), "ok: First");
  write("a.toml", minimal_toml("Second"));
  // The cache is keyed by name, so a rewrite or even a deletion still returns the first load;
  // load_template_file bypasses the cache and sees "Second".
  EXPECT_EQ(outcome(load_template(file)), "ok: First");
  EXPECT_EQ(outcome(load_template_file(file)), "ok: Second");
  fs::remove(file);
  EXPECT_EQ(outcome(load_template(file)), "ok: First");

  // A failing name is not cached: it loads once the file exists.
  const std::string later = path("later.toml");
  EXPECT_FALSE(load_template(later));
  write("later.toml", minimal_toml("Later"));
  EXPECT_EQ(outcome(load_template(later)), "ok: Later");

  // Without a known extension all three readers are tried; a directory is refused.
  write("plain", minimal_json("Plain"));
  EXPECT_EQ(outcome(load_template_file(path("plain"))), "ok: Plain");
  // Reading a folder fails with the reader's "not a regular file" reason inside the lookup
  // message.
  EXPECT_EQ(outcome(load_template_file(dir_.string())),
            "invalid specification configuration: failed to read specification file '" +
                dir_.string() + "': not a regular file");
}

TEST_F(TemplateLookupFiles, SpecsDirectoryComesBeforeTheLibrary) {
  ::setenv("TOLVAR_SPECS_DIR", path("specs").c_str(), 1);
  write("specs/uav/geofence.toml", minimal_toml("Local Geofence"));
  // Makes "team/limit.toml" a folder, so it is passed over and the YAML file is read instead.
  write("specs/team/limit.toml/keep", "");  // a directory where the first candidate would be
  write("specs/team/limit.yaml",
        "metadata: {name: Yaml Limit, domain: d}\nparameters: {}\n"
        "formulas: {deterministic: x > 0}\n");
  // With no extension on "bare", the file is still found and read as JSON.
  write("specs/bare", minimal_json("Bare"));
  write("outside.toml", minimal_toml("Outside"));
  // A template in the directory that fails to parse is reported with its full path, rather than
  // the lookup moving on to the library.
  write("specs/broken.json", "{");

  const struct {
    std::string_view name;
    std::string expected;
  } cases[] = {
      {"uav/geofence", "ok: Local Geofence"},
      {"team/limit", "ok: Yaml Limit"},
      {"bare", "ok: Bare"},
      {"controls/settling_time", "ok: Settling Time"},
      {"broken", "invalid specification configuration: failed to parse JSON from '" +
                     path("specs/broken.json") +
                     "': EOF while parsing an object at line 1 column 1"},
      // Names that could leave the directory are not looked up in it.
      {"../outside",
       "invalid specification configuration: specification '../outside' not found in the "
       "embedded library or TOLVAR_SPECS_DIR"},
      {"team//limit",
       "invalid specification configuration: specification 'team//limit' not found in the "
       "embedded library or TOLVAR_SPECS_DIR"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(load_template(c.name)), c.expected) << c.name;
}

}  // namespace
}  // namespace tolvar
