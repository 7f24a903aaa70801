// Who may use a new file that takes an old one's place, step by step, in
// the test's own process: each step of the copy fails or is meddled with
// through a stand-in for the system's calls, as the file systems the tool
// meets do (FUSE mounts of FAT, exFAT and NTFS, sshfs, a kernel that drops
// set-group-ID), and the copy must refuse exactly where the new file would
// have other access than the old one, naming the step, and nowhere else.

#include "platform_access_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "test_support_files.h"

namespace {

const char* const ACL = "system.posix_acl_access";
constexpr int NO_DUMP = 0x40;  // FS_NODUMP_FL

// What the stand-in does: the step that fails (every call of it, as a
// file system without the thing fails them all) and with what, and how
// the files look to the copy.
struct StandIn {
  const char* failing = nullptr;
  int error = 0;
  bool old_has_list = false;
  bool new_has_list = false;  // taken from the folder's default list
  bool old_other_owner = false;
  bool old_other_group = false;
  bool mode_drops_set_group_id = false;  // as for a user not in the file's group
  bool mode_ignored = false;             // a file system that takes chmod and keeps its mode
  std::string old_attributes = {};       // names, each ended by a NUL
  int old_flags = 0;
  int new_flags = 0;
};

StandIn plan;
int old_file = -1;
std::vector<std::string> calls;
// The attributes and flags of each file, by descriptor: the stand-in keeps
// them itself, so that no test depends on what the scratch folder's file
// system has.
std::map<int, std::map<std::string, std::string>> attributes;
std::map<int, int> flags;

bool fails(const char* step) {
  calls.push_back(step);
  if (plan.failing == nullptr || std::strcmp(plan.failing, step) != 0) return false;
  errno = plan.error;
  return true;
}

int status(int file, struct stat* status) {
  if (fstat(file, status) != 0) return -1;
  if (file == old_file && plan.old_other_owner) status->st_uid += 1;
  if (file == old_file && plan.old_other_group) status->st_gid += 1;
  return 0;
}
int change_owner(int file, uid_t owner, gid_t group) {
  if (fails("fchown")) return -1;
  struct stat now;
  fstat(file, &now);
  return owner == now.st_uid && group == now.st_gid ? 0 : fchown(file, owner, group);
}
int change_mode(int file, mode_t mode) {
  if (fails("fchmod")) return -1;
  if (plan.mode_ignored) return 0;
  return fchmod(file, plan.mode_drops_set_group_id ? mode & ~S_ISGID : mode);
}
ssize_t list_attributes(int file, char* names, std::size_t room) {
  if (fails("flistxattr")) return -1;
  std::string listed;
  for (const auto& [name, value] : attributes[file]) listed += name + '\0';
  if (listed.size() > room) return errno = ERANGE, -1;
  std::memcpy(names, listed.data(), listed.size());
  return static_cast<ssize_t>(listed.size());
}
ssize_t get_attribute(int file, const char* name, void* value, std::size_t room) {
  if (fails("fgetxattr")) return -1;
  const auto found = attributes[file].find(name);
  if (found == attributes[file].end()) return errno = ENODATA, -1;
  if (found->second.size() > room) return errno = ERANGE, -1;
  std::memcpy(value, found->second.data(), found->second.size());
  return static_cast<ssize_t>(found->second.size());
}
int set_attribute(int file, const char* name, const void* value, std::size_t size) {
  if (fails("fsetxattr")) return -1;
  calls.back() += std::string(" ") + name;
  attributes[file][name] = std::string(static_cast<const char*>(value), size);
  return 0;
}
int remove_attribute(int file, const char* name) {
  if (fails("fremovexattr")) return -1;
  return attributes[file].erase(name) == 1 ? 0 : (errno = ENODATA, -1);
}
int get_flags(int file, int* got) {
  if (fails("get_flags")) return -1;
  *got = flags[file];
  return 0;
}
int set_flags(int file, const int* wanted) {
  if (fails("set_flags")) return -1;
  flags[file] = *wanted;
  return 0;
}

constexpr AccessSteps STAND_IN = {status,           change_owner,  change_mode,
                                  list_attributes,  get_attribute, set_attribute,
                                  remove_attribute, get_flags,     set_flags};

struct AccessCase {
  const char* name;
  mode_t old_mode;
  StandIn stand_in;
  ToolReason refused;          // none: the new file takes the old one's place
  const char* step = nullptr;  // the step a refusal names
};
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

using namespace std::string_literals;

// Where the file system has nothing of a kind, none of it is a reason; a
// step the new file does not need is not even taken.
const AccessCase NOT_REFUSED[] = {
    {"NoListAnywhereIsNeverRemoved",
     0644,
     {.failing = "fremovexattr", .error = EPERM},
     ToolReason::none},
    {"ASameModeIsNotSet", 0600, {.failing = "fchmod", .error = ENOSYS}, ToolReason::none},
    {"NoListsOnTheFileSystem",
     0644,
     {.failing = "fgetxattr", .error = EOPNOTSUPP},
     ToolReason::none},
    {"NoAttributesOnTheFileSystem",
     0644,
     {.failing = "flistxattr", .error = ENOTSUP},
     ToolReason::none},
    {"NoAttributeCallsOnTheFileSystem",
     0644,
     {.failing = "flistxattr", .error = ENOSYS},
     ToolReason::none},
    {"NoFlagsOnTheFileSystem", 0644, {.failing = "get_flags", .error = ENOTTY}, ToolReason::none},
    {"AFlagTheOldFileLacksIsNoReason",
     0644,
     {.failing = "set_flags", .error = EPERM, .new_flags = NO_DUMP},
     ToolReason::none},
    {"OnlyUserAttributesAreGiven",
     0644,
     {.old_attributes = "security.selinux\0trusted.mark\0user.note\0"s},
     ToolReason::none},
};

// Where the new file would have other access than the old one, or lack a
// user.* attribute or flag the old one has.
const AccessCase REFUSED[] = {
    {"AModeThatCannotBeSet",
     0644,
     {.failing = "fchmod", .error = ENOSYS},
     ToolReason::mode_not_kept,
     "fchmod"},
    {"AModeTheUserMayNotSet",
     0644,
     {.failing = "fchmod", .error = EPERM},
     ToolReason::mode_not_kept,
     "fchmod"},
    {"AnotherOwner",
     0644,
     {.failing = "fchown", .error = EPERM, .old_other_owner = true},
     ToolReason::owner_not_kept,
     "fchown"},
    {"AnotherGroup",
     0644,
     {.failing = "fchown", .error = EPERM, .old_other_group = true},
     ToolReason::group_not_kept,
     "fchown"},
    {"AListThatCannotBeGiven",
     0640,
     {.failing = "fsetxattr", .error = EPERM, .old_has_list = true},
     ToolReason::acl_not_kept,
     "fsetxattr"},
    {"AFoldersListThatCannotBeRemoved",
     0640,
     {.failing = "fremovexattr", .error = EPERM, .new_has_list = true},
     ToolReason::folder_acl_stays,
     "fremovexattr"},
    {"AttributesThatCannotBeListed",
     0644,
     {.failing = "flistxattr", .error = EIO},
     ToolReason::attributes_not_kept,
     "flistxattr"},
    {"AUserAttributeThatCannotBeGiven",
     0644,
     {.failing = "fsetxattr", .error = EPERM, .old_attributes = "user.note\0"s},
     ToolReason::attributes_not_kept,
     "fsetxattr"},
    {"AFlagThatCannotBeGiven",
     0644,
     {.failing = "set_flags", .error = EPERM, .old_flags = NO_DUMP},
     ToolReason::flags_not_kept,
     "FS_IOC_SETFLAGS"},
    // The last word: what the steps did is checked, whatever they said.
    {"ASetGroupIdBitTheSystemDrops",
     02640,
     {.mode_drops_set_group_id = true},
     ToolReason::special_bits_lost},
    {"AModeTheFileSystemKeepsItsOwn", 0644, {.mode_ignored = true}, ToolReason::mode_not_kept},
};

class AccessCopy : public ::testing::TestWithParam<AccessCase> {
 protected:
  void SetUp() override {
    const AccessCase& c = GetParam();
    plan = c.stand_in;
    calls.clear();
    attributes.clear();
    flags.clear();
    folder.write("old", "old\n");
    ASSERT_EQ(0, chmod(folder.file("old").c_str(), c.old_mode));
    old_file = open(folder.file("old").c_str(), O_RDONLY | O_CLOEXEC);
    made = open(folder.file("new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_LE(0, old_file);
    ASSERT_LE(0, made);
    if (plan.old_has_list) attributes[old_file][ACL] = "list of the old file";
    if (plan.new_has_list) attributes[made][ACL] = "list of the folder";
    for (std::size_t at = 0; at < plan.old_attributes.size();
         at += std::strlen(&plan.old_attributes[at]) + 1)
      attributes[old_file][&plan.old_attributes[at]] = "value";
    flags[old_file] = plan.old_flags;
    flags[made] = plan.new_flags;
  }
  void TearDown() override {
    close(old_file);
    close(made);
  }
  mode_t mode_of(int file) {
    struct stat now;
    fstat(file, &now);
    return now.st_mode & 07777;
  }
  bool called(const std::string& step) {
    for (const std::string& call : calls)
      if (call.rfind(step, 0) == 0) return true;
    return false;
  }
  ScratchFolder folder;
  int made = -1;
};

using NotRefused = AccessCopy;
using Refused = AccessCopy;

TEST_P(NotRefused, TheNewFileTakesAllTheOldOneHas) {
  SystemError error;
  EXPECT_TRUE(give_access(STAND_IN, old_file, made, Giving::on_trial, error))
      << static_cast<int>(error.reason) << " at " << (error.step ? error.step : "the check");
  EXPECT_EQ(mode_of(old_file), mode_of(made));
  // The step that would fail was not needed, or failed only where the
  // file system has nothing of its kind.
  if (std::strcmp(GetParam().name, "NoListAnywhereIsNeverRemoved") == 0) {
    EXPECT_FALSE(called("fremovexattr"));
  }
  if (std::strcmp(GetParam().name, "ASameModeIsNotSet") == 0) {
    EXPECT_FALSE(called("fchmod"));
  }
  // security.* and trusted.* are the system's and the superuser's.
  std::vector<std::string> set;
  for (const std::string& call : calls)
    if (call.rfind("fsetxattr ", 0) == 0) set.push_back(call);
  EXPECT_EQ(plan.old_attributes.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{"fsetxattr user.note"},
            set);
}

TEST_P(Refused, NamesTheStepAndTheReason) {
  SystemError error;
  EXPECT_FALSE(give_access(STAND_IN, old_file, made, Giving::on_trial, error));
  EXPECT_EQ(static_cast<int>(GetParam().refused), static_cast<int>(error.reason));
  EXPECT_STREQ(GetParam().step, error.step);
  EXPECT_EQ(GetParam().step == nullptr ? 0 : plan.error, error.code);
}

std::string case_name(const ::testing::TestParamInfo<AccessCase>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Access, NotRefused, ::testing::ValuesIn(NOT_REFUSED), case_name);
INSTANTIATE_TEST_SUITE_P(Access, Refused, ::testing::ValuesIn(REFUSED), case_name);

// A new file made private while it fills has none of what the folder's
// default list gave it, and no flag that would slow its writing.
TEST(MakePrivate, TakesOffTheFoldersListAndTheSlowFlags) {
  ScratchFolder folder;
  plan = {};
  calls.clear();
  attributes.clear();
  flags.clear();
  const int file = open(folder.file("new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_LE(0, file);
  ASSERT_EQ(0, fchmod(file, 0644));
  attributes[file][ACL] = "list of the folder";
  flags[file] = 0x8 | NO_DUMP;  // FS_SYNC_FL
  make_private(STAND_IN, file);
  struct stat now;
  fstat(file, &now);
  EXPECT_EQ(0600u, now.st_mode & 07777u);
  EXPECT_EQ(0u, attributes[file].count(ACL));
  EXPECT_EQ(NO_DUMP, flags[file]);
  close(file);
}

}  // namespace
