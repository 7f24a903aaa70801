// What a replaced result keeps on Linux besides its content: who may use
// it (owner, group, mode, access control list), its user.* attributes and
// its file flags; and the names the run could not carry through, refused
// when they are typed. Run as the superuser and as an ordinary user, whom
// different things bind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support_files.h"
#include "test_support_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD = "old results\r\n";
const char* const ACL = "system.posix_acl_access";
constexpr std::uint32_t NOBODY = 65534;
constexpr std::uint32_t NO_ID = 0xFFFFFFFF;

// An access control list as the system stores it: a version, then each
// entry's tag, permissions and user or group.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};
std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string bytes(4, '\0');
  bytes[0] = 2;
  for (const AclEntry& entry : entries) {
    const unsigned char raw[8] = {
        static_cast<unsigned char>(entry.tag),         static_cast<unsigned char>(entry.tag >> 8),
        static_cast<unsigned char>(entry.permissions), 0,
        static_cast<unsigned char>(entry.id),          static_cast<unsigned char>(entry.id >> 8),
        static_cast<unsigned char>(entry.id >> 16),    static_cast<unsigned char>(entry.id >> 24)};
    bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  return bytes;
}
enum : std::uint16_t { OWNER = 1, NAMED_USER = 2, GROUP = 4, MASK = 16, OTHERS = 32 };

// user::rw- user:nobody:rw- group::r-- mask::rw- other::---: the mask lets
// the named user write, but not the owning group, whose bits it is not.
const std::string NAMED_USER_AND_MASK = acl_bytes({{OWNER, 6, NO_ID},
                                                   {NAMED_USER, 6, NOBODY},
                                                   {GROUP, 4, NO_ID},
                                                   {MASK, 6, NO_ID},
                                                   {OTHERS, 0, NO_ID}});

// All of a file that decides who may use it and what it carries, to
// compare before and after a run.
struct Kept {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string acl;         // empty where there is none
  std::string attributes;  // each user.* name and value, one a line
  int flags = 0;           // +d and +A of chattr
  bool operator==(const Kept&) const = default;
};
void PrintTo(const Kept& kept, std::ostream* out) {
  *out << "owner " << kept.owner << ", group " << kept.group << ", mode " << std::oct << kept.mode
       << std::dec << ", list of " << kept.acl.size() << " bytes, attributes {" << kept.attributes
       << "}, flags " << kept.flags;
}

std::string attribute(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

Kept kept_of(const std::string& path) {
  Kept kept;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return kept;
  kept.owner = status.st_uid;
  kept.group = status.st_gid;
  kept.mode = status.st_mode & 07777;
  kept.acl = attribute(path, ACL);
  char names[4096];
  const ssize_t length = listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
    if (std::string(names + at).rfind("user.", 0) == 0)
      kept.attributes += std::string(names + at) + "=" + attribute(path, names + at) + "\n";
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &kept.flags) == 0)
    kept.flags &= FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_JOURNAL_DATA_FL;
  if (file >= 0) close(file);
  return kept;
}

// The names in the folder at `path`, in order.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(path))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// Sets file flags (chattr) of the file at `path`; false where the file
// system refuses them, as one without a journal refuses +j.
bool set_flags(const std::string& path, int flags) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int now = 0;
  bool set = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &now) == 0;
  now |= flags;
  set = set && ioctl(file, FS_IOC_SETFLAGS, &now) == 0;
  if (file >= 0) close(file);
  return set;
}

void set_attribute(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(0, setxattr(path.c_str(), name, value.data(), value.size(), 0))
      << name << ": " << std::strerror(errno);
}

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("in.txt", "0 1\n0.5 2\n1.0 3\n");
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(folder.file("in.txt"), fs::perms::all);
  }
  ToolRun run(const std::string& answers, ToolUser user) {
    ToolOptions options;
    options.user = user;
    return run_tool(folder.path(), answers, options);
  }
  ScratchFolder folder;
};

// What a case does to the old file `f` (in the folder `d`) before the run.
struct KeptCase {
  const char* name;
  ToolUser user;
  std::vector<ToolFeature> needs;
  std::function<void(ScratchFolder&)> prepare;
};
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class KeptTest : public AccessTest, public ::testing::WithParamInterface<KeptCase> {};

// The replaced result has exactly what the old one had: no group gains
// write access through a mask copied as group bits, no named user loses
// it, and nothing it carried is gone.
TEST_P(KeptTest, AReplacedResultKeepsAllItHad) {
  const KeptCase& c = GetParam();
  if (c.user == ToolUser::unprivileged) SKIP_WITHOUT(ToolFeature::unprivileged_user);
  for (const ToolFeature feature : c.needs) SKIP_WITHOUT(feature);
  fs::create_directory(folder.file("d"));
  fs::permissions(folder.file("d"), fs::perms::all);
  folder.write("d/f", OLD);
  c.prepare(folder);
  if (HasFatalFailure() || IsSkipped()) return;
  const Kept before = kept_of(folder.file("d/f"));
  const ToolRun result = run("in.txt d/f r 3 1\n", c.user);
  EXPECT_EQ(1, result.exit_status) << result.console;
  EXPECT_EQ("", result.errors);
  EXPECT_NE(OLD, folder.read("d/f"));
  EXPECT_EQ(before, kept_of(folder.file("d/f")));
  EXPECT_EQ(std::vector<std::string>{"f"}, names_in(folder.file("d")));
}

// The old file belongs to the tool's user where it runs as an ordinary one.
void own(ScratchFolder& folder) { give_to_unprivileged_user(folder.file("d/f")); }

const KeptCase KEPT_CASES[] = {
    {"NamedUserAndMask",
     ToolUser::same,
     {ToolFeature::access_control_lists},
     [](ScratchFolder& folder) {
       // Another user's file: the superuser gives the new file to its owner.
       give_to_unprivileged_user(folder.file("d/f"));
       set_attribute(folder.file("d/f"), ACL, NAMED_USER_AND_MASK);
     }},
    {"NamedUserAndMaskOfAnOrdinaryUser",
     ToolUser::unprivileged,
     {ToolFeature::access_control_lists},
     [](ScratchFolder& folder) {
       own(folder);
       set_attribute(folder.file("d/f"), ACL, NAMED_USER_AND_MASK);
     }},
    {"FolderWithADefaultList",
     ToolUser::same,
     {ToolFeature::access_control_lists},
     [](ScratchFolder& folder) {
       // A new file in the folder takes a list from it, which would let
       // nobody read results that the old file kept from that user.
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 0644));
       set_attribute(folder.file("d"), "system.posix_acl_default", NAMED_USER_AND_MASK);
     }},
    {"UserAttribute",
     ToolUser::same,
     {ToolFeature::user_attributes},
     [](ScratchFolder& folder) {
       set_attribute(folder.file("d/f"), "user.comment", "measured on 3 May");
       set_attribute(folder.file("d/f"), "user.empty", "");
     }},
    {"UserAttributeOfAnOrdinaryUser",
     ToolUser::unprivileged,
     {ToolFeature::user_attributes},
     [](ScratchFolder& folder) {
       own(folder);
       set_attribute(folder.file("d/f"), "user.comment", "measured on 3 May");
     }},
    {"NoDumpNoAccessTime",
     ToolUser::same,
     {ToolFeature::file_flags},
     [](ScratchFolder& folder) {
       ASSERT_TRUE(set_flags(folder.file("d/f"), FS_NODUMP_FL | FS_NOATIME_FL));
     }},
    {"NoDumpNoAccessTimeOfAnOrdinaryUser",
     ToolUser::unprivileged,
     {ToolFeature::file_flags},
     [](ScratchFolder& folder) {
       own(folder);
       ASSERT_TRUE(set_flags(folder.file("d/f"), FS_NODUMP_FL | FS_NOATIME_FL));
     }},
    {"Synchronous",
     ToolUser::same,
     {ToolFeature::file_flags},
     [](ScratchFolder& folder) { ASSERT_TRUE(set_flags(folder.file("d/f"), FS_SYNC_FL)); }},
    {"SetGroupIdFolder",
     ToolUser::unprivileged,
     {},
     [](ScratchFolder& folder) {
       // The folder gives new files its own group; the old file's stays.
       own(folder);
       ASSERT_EQ(0, chown(folder.file("d").c_str(), 0, 0));
       ASSERT_EQ(0, chmod(folder.file("d").c_str(), 02777));
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 0640));
     }},
    {"SetGroupIdFolderAndSpecialBits",
     ToolUser::same,
     {},
     [](ScratchFolder& folder) {
       ASSERT_EQ(0, chown(folder.file("d").c_str(), 0, NOBODY));
       ASSERT_EQ(0, chmod(folder.file("d").c_str(), 02777));
       ASSERT_EQ(0, chown(folder.file("d/f").c_str(), NOBODY, 0));
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 06750));
     }},
};

INSTANTIATE_TEST_SUITE_P(Access, KeptTest, ::testing::ValuesIn(KEPT_CASES), case_name<KeptCase>);

// Where a new file cannot have what the old one has, the name is refused
// when it is typed, with the reason, and the old file is left as it was:
// never a result with more access than before, nor one found out after the
// run.
struct RefusedCase {
  const char* name;
  std::vector<ToolFeature> needs;
  std::function<void(ScratchFolder&)> prepare;
  const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedTest : public AccessTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, AResultWhoseAccessCannotBeKeptIsRefusedWhenTyped) {
  const RefusedCase& c = GetParam();
  SKIP_WITHOUT(ToolFeature::unprivileged_user);
  for (const ToolFeature feature : c.needs) SKIP_WITHOUT(feature);
  fs::create_directory(folder.file("d"));
  fs::permissions(folder.file("d"), fs::perms::all);
  folder.write("d/f", OLD);
  c.prepare(folder);
  if (HasFatalFailure() || IsSkipped()) return;
  const Kept before = kept_of(folder.file("d/f"));
  const ToolRun result = run("in.txt d/f f r 3 1\n", ToolUser::unprivileged);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("d/f")}}), result.console);
  EXPECT_EQ(std::string("tarnvale: A new file may not take the place of d/f: ") + c.reason + ".\n",
            result.errors);
  EXPECT_EQ(OLD, folder.read("d/f"));
  EXPECT_EQ(before, kept_of(folder.file("d/f")));
  EXPECT_EQ(std::vector<std::string>{"f"}, names_in(folder.file("d")));
}

const RefusedCase REFUSED_CASES[] = {
    {"AnotherUsersFileWritableThroughTheGroup",
     {},
     [](ScratchFolder& folder) {
       ASSERT_EQ(0, chown(folder.file("d/f").c_str(), 0, NOBODY));
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 0660));
     },
     "a new file cannot be given its owner: only the superuser may give a file to another user"},
    {"AnotherUsersFileWritableThroughItsList",
     {ToolFeature::access_control_lists},
     [](ScratchFolder& folder) { set_attribute(folder.file("d/f"), ACL, NAMED_USER_AND_MASK); },
     "a new file cannot be given its owner: only the superuser may give a file to another user"},
    {"SetGroupIdFolderAndAGroupTheUserIsNotIn",
     {},
     [](ScratchFolder& folder) {
       // The new file would have the folder's group, and the old group's
       // bits would apply to it.
       ASSERT_EQ(0, chown(folder.file("d").c_str(), 0, 4242));
       ASSERT_EQ(0, chmod(folder.file("d").c_str(), 02777));
       ASSERT_EQ(0, chown(folder.file("d/f").c_str(), NOBODY, 54321));
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 0660));
     },
     "a new file cannot be given its group: the user is not a member of it"},
    {"AnAttributeTheUserCannotRead",
     {ToolFeature::user_attributes},
     [](ScratchFolder& folder) {
       // The user's own file, which the user may write but not read.
       give_to_unprivileged_user(folder.file("d/f"));
       set_attribute(folder.file("d/f"), "user.comment", "measured on 3 May");
       ASSERT_EQ(0, chmod(folder.file("d/f").c_str(), 0200));
     },
     "its extended attributes (user.*) cannot be read or given to a new file"},
    {"DataJournalling",
     {ToolFeature::file_flags},
     [](ScratchFolder& folder) {
       // Only the superuser may set +j.
       give_to_unprivileged_user(folder.file("d/f"));
       if (!set_flags(folder.file("d/f"), FS_JOURNAL_DATA_FL))
         GTEST_SKIP() << "this file system takes no +j (one without a journal)";
     },
     "a new file cannot be given its file flags (chattr)"},
};

INSTANTIATE_TEST_SUITE_P(Access, RefusedTest, ::testing::ValuesIn(REFUSED_CASES),
                         case_name<RefusedCase>);

// In an append-only folder the run could neither put a new file in an old
// one's place nor remove what it made: both kinds of name are refused when
// typed, and nothing is made there.
TEST_F(AccessTest, AnAppendOnlyFolderIsRefusedWhenTyped) {
  fs::create_directory(folder.file("d"));
  folder.write("d/f", OLD);
  const AppendOnlyFolder append_only(folder.file("d"));
  if (append_only.why_not() != nullptr) GTEST_SKIP() << append_only.why_not();
  const ToolRun result = run("in.txt d/f d/new f r 3 1\n", ToolUser::same);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("d/f"), cannot_create("d/new")}}),
            result.console);
  const std::string why =
      ": its folder is append-only (chattr +a): a file the run makes there could be neither put"
      " in place nor removed.\n";
  EXPECT_EQ("tarnvale: A new file may not take the place of d/f" + why +
                "tarnvale: Cannot create d/new" + why,
            result.errors);
  EXPECT_EQ(OLD, folder.read("d/f"));
  EXPECT_EQ(std::vector<std::string>{"f"}, names_in(folder.file("d")));
}

// An old result that may not change (chattr +i) or only grow (+a) is
// refused when typed, with the reason and the command that frees it, the
// user's own name quoted for the shell.
TEST_F(AccessTest, AFileThatMayNotChangeIsRefusedWithTheCommandThatFreesIt) {
  const struct {
    int flag;
    const char* why;
    const char* command;
  } cases[] = {
      {FS_IMMUTABLE_FL,
       "it is immutable (chattr +i): nothing may change or replace it until the superuser takes"
       " the flag off",
       "chattr -i 'my f'"},
      {FS_APPEND_FL,
       "it is append-only (chattr +a): nothing may replace it until the superuser takes the flag"
       " off",
       "chattr -a 'my f'"},
  };
  for (const auto& c : cases) {
    folder.write("my f", OLD);
    if (!set_flags(folder.file("my f"), c.flag)) GTEST_SKIP() << "no file flags here";
    ToolOptions options;
    options.arguments = {"-w3", "-p1", "--filtered", "my f", "--residual", "r", "in.txt"};
    const ToolRun result = run_tool(folder.path(), "", options);
    const int file = open(folder.file("my f").c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    ioctl(file, FS_IOC_GETFLAGS, &flags);
    flags &= ~c.flag;
    ioctl(file, FS_IOC_SETFLAGS, &flags);
    close(file);
    EXPECT_EQ(3, result.exit_status);
    EXPECT_EQ("tarnvale: Failed to create file: my f\ntarnvale: my f: " + std::string(c.why) +
                  ".\ntarnvale: As the superuser, once the file may change: " + c.command + "\n",
              result.errors);
    EXPECT_EQ(OLD, folder.read("my f"));
  }
}

// A file mounted at another place too (a bind mount) would be parted from
// that view, as a file with hard links from its other names: refused when
// typed, by either name.
TEST_F(AccessTest, AFileMountedElsewhereIsRefusedWhenTyped) {
  folder.write("f", OLD);
  folder.write("view", "");
  if (mount(folder.file("f").c_str(), folder.file("view").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "the tests may not mount here (CAP_SYS_ADMIN): " << std::strerror(errno);
  struct Unmounted {
    std::string path;
    ~Unmounted() { umount2(path.c_str(), MNT_DETACH); }
  } unmounted_at_the_end{folder.file("view")};
  const ToolRun result = run("in.txt f view g r 3 1\n", ToolUser::same);
  EXPECT_EQ(run_after_refusals({.first_result = {cannot_create("f"), cannot_create("view")}}),
            result.console);
  EXPECT_NE(std::string::npos,
            result.errors.find("tarnvale: A new file may not take the place of f: it is also"
                               " mounted at another place (a bind mount), which would go on"
                               " showing the old file.\n"))
      << result.errors;
  EXPECT_EQ(OLD, folder.read("f"));
  EXPECT_EQ(OLD, folder.read("view"));
}

// A name of the longest length the file system takes, made by one run, is
// replaced by the next, as root and as an ordinary user.
TEST_F(AccessTest, TheLongestNameIsReplaced) {
  const std::string longest(255, 'l');
  run_tool(folder.path(), "in.txt ref_f ref_r 3 1\n");
  for (const ToolUser user : {ToolUser::same, ToolUser::unprivileged}) {
    if (user == ToolUser::unprivileged) SKIP_WITHOUT(ToolFeature::unprivileged_user);
    fs::remove(folder.file(longest));
    for (int run_number = 1; run_number <= 2; ++run_number) {
      SCOPED_TRACE(run_number == 1 ? "made" : "replaced");
      fs::remove(folder.file("r"));
      if (run_number == 2) folder.write(longest, OLD);
      if (run_number == 2) give_to_unprivileged_user(folder.file(longest));
      const ToolRun result = run("in.txt " + longest + " r 3 1\n", user);
      EXPECT_EQ(1, result.exit_status) << result.console;
      EXPECT_EQ("", result.errors);
      EXPECT_EQ(folder.read("ref_f"), folder.read(longest));
      EXPECT_EQ((std::vector<std::string>{"in.txt", longest, "r", "ref_f", "ref_r"}),
                names_in(folder.path()));
    }
  }
}

// A folder deeper than any path can name (more than 4,096 bytes from the
// root), reached through links: names there, new and old, are made and
// replaced as anywhere else.
TEST_F(AccessTest, AFolderDeeperThanAPathCanNameTakesResults) {
  SKIP_WITHOUT(ToolFeature::symbolic_links);
  // Twenty levels of 251 bytes, made and removed by descriptor: no path
  // from the root leads there. A link halfway, and one at the top.
  const std::string level(250, 'd');
  std::vector<int> levels = {open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::string half;
  for (int depth = 0; depth < 10; ++depth) half += level + "/";
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_EQ(0, mkdirat(levels.back(), level.c_str(), 0777)) << std::strerror(errno);
    levels.push_back(openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_LE(0, levels.back());
    if (depth == 9) {
      ASSERT_EQ(0, symlinkat(half.c_str(), levels.back(), "rest"));
    }
  }
  ASSERT_EQ(0, symlinkat(half.c_str(), levels.front(), "deep"));
  struct Removed {
    std::vector<int>& levels;
    ~Removed() {
      for (std::size_t depth = levels.size() - 1; depth > 0; --depth) {
        for (const char* name : {"in.txt", "f", "g", "rest"}) unlinkat(levels[depth], name, 0);
        close(levels[depth]);
        unlinkat(levels[depth - 1], std::string(250, 'd').c_str(), AT_REMOVEDIR);
      }
      close(levels.front());
    }
  } removed_at_the_end{levels};
  const auto write_there = [&](const char* name, const std::string& bytes) {
    const int file = openat(levels.back(), name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_LE(0, file);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(file, bytes.data(), bytes.size()));
    close(file);
  };
  const auto read_there = [&](const char* name) {
    std::string bytes;
    const int file = openat(levels.back(), name, O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    for (ssize_t got; file >= 0 && (got = read(file, chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, static_cast<std::size_t>(got));
    if (file >= 0) close(file);
    return bytes;
  };
  write_there("in.txt", "0 1\n0.5 2\n1.0 3\n");
  write_there("g", OLD);
  run_tool(folder.path(), "in.txt ref_f ref_g 3 1\n");
  const ToolRun result = run_tool(folder.file("deep/rest"), "in.txt f g 3 1\n");
  EXPECT_EQ(1, result.exit_status) << result.console;
  EXPECT_EQ("", result.errors);
  EXPECT_EQ(folder.read("ref_f"), read_there("f"));
  EXPECT_EQ(folder.read("ref_g"), read_there("g"));
}

}  // namespace
