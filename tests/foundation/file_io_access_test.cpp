// Who may open a drawing before and after a save, and at every moment of it: the save keeps the
// drawing's access control list, lets a folder's default list reach no file in place of one
// without a list, narrows a group it cannot keep, and keeps set-user-id and set-group-id.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_io.h"
#include "foundation/file_io_internal.h"
#include "foundation/save_test_support.h"
#include "foundation/test_support.h"

namespace tarnwick {
namespace {

using namespace save_test;
using foundation_test::write_text;

// Users besides the drawing's owner and the teammate: one a drawing is shared with by its list,
// another member of the team, a user of none of the groups, a member of a group that a list or a
// mode bars, members of the owner's own group (one of them also of the barred group), and a
// member of root's group.
const Identity shared_user{4343, 4343, {}};
const Identity other_team_member{4500, 4500, {team}};
const Identity outsider{4444, 4444, {}};
constexpr gid_t barred_group = 4600;
const Identity barred_member{4600, barred_group, {}};
const Identity owners_group_member{4700, 4700, {third_group}};
const Identity barred_owners_group_member{4800, 4800, {third_group, barred_group}};
const Identity root_group_member{4900, 4900, {0}};

// What one user may open the drawing for before the save ("rw", "r-", "-w" or "--") and after.
struct Access {
    const Identity* who;
    std::string before;
    std::string after;
};

// Whether `now` gives no right that `before` does not.
bool within(const std::string& now, const std::string& before) {
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] != '-' && (i >= before.size() || before[i] == '-')) return false;
    }
    return true;
}

// Before and after every change a save makes to a file of its own (its owner and group, its
// list, its mode), the test process tries who may open that file while the save waits, whether
// the save runs in this process or in a child process as another user: no one may open it for
// more than the old drawing let them.
class AccessWatch {
public:
    AccessWatch(std::string drawing, std::vector<Access> access)
        : drawing_(std::move(drawing)), access_(std::move(access)) {
        if (pipe(requests_) != 0 || pipe(replies_) != 0) ADD_FAILURE() << "no pipes";
        server_ = std::thread([this] { serve(); });
    }
    ~AccessWatch() {
        finish();
        close(requests_[0]);
        close(replies_[0]);
        close(replies_[1]);
    }
    AccessWatch(const AccessWatch&) = delete;
    AccessWatch& operator=(const AccessWatch&) = delete;

    void install() {
        file_io_internal::set_change_owner_function(change_owner, this);
        file_io_internal::set_change_access_list_function(change_access_list, this);
        file_io_internal::set_change_mode_function(change_mode, this);
    }

    // Once the save is over: stops watching, and tells how many looks were taken and what they
    // found that the drawing did not allow.
    int finish() {
        file_io_internal::set_change_owner_function(nullptr, nullptr);
        file_io_internal::set_change_access_list_function(nullptr, nullptr);
        file_io_internal::set_change_mode_function(nullptr, nullptr);
        if (requests_[1] >= 0) {
            close(requests_[1]);
            requests_[1] = -1;
            server_.join();
        }
        return looks_;
    }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    static int change_owner(int fd, uid_t owner, gid_t group, void* context) {
        return static_cast<AccessWatch*>(context)->around(fd,
                                                          [&] { return fchown(fd, owner, group); });
    }
    static int change_access_list(int fd, const void* list, size_t size, void* context) {
        return static_cast<AccessWatch*>(context)->around(fd, [&] {
            return list ? fsetxattr(fd, access_list_attribute, list, size, 0)
                        : fremovexattr(fd, access_list_attribute);
        });
    }
    static int change_mode(int fd, mode_t mode, void* context) {
        return static_cast<AccessWatch*>(context)->around(fd, [&] { return fchmod(fd, mode); });
    }

    template <typename Change>
    int around(int fd, Change&& change) {
        look(fd);
        const int result = change();
        const int error = errno;
        look(fd);
        errno = error;
        return result;
    }

    // Asks the test process to try the file and waits until it has.
    void look(int fd) {
        struct stat status {};
        char done = 0;
        if (fstat(fd, &status) != 0 ||
            write(requests_[1], &status.st_ino, sizeof status.st_ino) !=
                static_cast<ssize_t>(sizeof status.st_ino) ||
            read(replies_[0], &done, 1) != 1) {
            _exit(3);  // the save cannot be watched: it must not go on unseen
        }
    }

    void serve() {
        ino_t inode = 0;
        while (read(requests_[0], &inode, sizeof inode) == static_cast<ssize_t>(sizeof inode)) {
            ++looks_;
            const std::string file = helper_file_with(inode);
            if (file.empty()) {
                problems_.push_back("a change to a file that is not the save's own");
            }
            for (const Access& a : access_) {
                if (file.empty()) break;
                const std::string now = access_of(*a.who, file);
                if (!within(now, a.before)) {
                    problems_.push_back("user " + std::to_string(a.who->user) + " may open " +
                                        fs::path(file).filename().string() + " for " + now +
                                        ", the drawing for " + a.before);
                }
            }
            const char done = 1;
            if (write(replies_[1], &done, 1) != 1) problems_.push_back("no reply");
        }
    }

    std::string helper_file_with(ino_t inode) const {
        const fs::path path(drawing_);
        for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
            struct stat status {};
            if (is_helper_name(entry.path().filename().string(), path.filename().string()) &&
                lstat(entry.path().c_str(), &status) == 0 && status.st_ino == inode) {
                return entry.path().string();
            }
        }
        return {};
    }

    std::string drawing_;
    std::vector<Access> access_;
    int requests_[2] = {-1, -1};
    int replies_[2] = {-1, -1};
    std::thread server_;
    int looks_ = 0;                      // written by the server thread only, read after the join
    std::vector<std::string> problems_;  // likewise
};

// Lists in the text form the system's tools use; the numbers are the users and groups above.
const std::string shared_with_one = "u::rw-,u:4343:rw-,g::---,m::rw-,o::---";
const std::string shared_with_the_teammate = "u::rw-,u:4343:r--,u:65534:rw-,g::---,m::rw-,o::---";
const std::string denying_a_user = "u::rw-,u:4343:---,g::r--,m::r--,o::r--";
const std::string denying_a_group = "u::rw-,g::r--,g:4600:---,m::r--,o::r--";
const std::string sharing_new_files = "u::rwx,u:4343:rw-,g::r-x,m::rwx,o::r-x";

// A save changes a drawing's bytes and not who may open it, whoever saves it: tried by opening it
// as each user before and after, and while the save runs (see `AccessWatch`). A drawing shared by
// its list stays shared with the same users, and the group gains nothing; a list that denies a
// user or a group still does; a folder's default list does not come back to a drawing without
// one; where the group cannot be kept, no member of the old group gains what everyone else had;
// and set-group-id stays where the group stays.
TEST_F(AtomicSave, LetsNoOneOpenTheDrawingWhomItKeptOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save and open as other users";
    struct Case {
        const char* name;
        Ownership folder;
        std::string folder_default_list;  // empty: none
        Ownership file;    // its mode is set before its list, which then sets the mode's rights
        std::string list;  // empty: none
        const Identity* saver;
        Ownership after;
        std::string list_after;
        std::vector<Access> access;
    };
    const Ownership owners_folder{third_user, third_group, 0755};
    const Ownership shared_folder{0, team, 0775};
    const Case cases[] = {
        {"a private drawing shared with one user, saved by its owner",
         owners_folder,
         "",
         {third_user, team, 0600},
         shared_with_one,
         &drawing_owner,
         {third_user, team, 0660},
         shared_with_one,
         {{&shared_user, "rw", "rw"},
          {&teammate, "--", "--"},
          {&other_team_member, "--", "--"},
          {&outsider, "--", "--"}}},
        {"a private drawing shared with one user, saved by root",
         owners_folder,
         "",
         {third_user, team, 0600},
         shared_with_one,
         &root_user,
         {third_user, team, 0660},
         shared_with_one,
         {{&shared_user, "rw", "rw"},
          {&teammate, "--", "--"},
          {&other_team_member, "--", "--"},
          {&outsider, "--", "--"}}},
        // Root makes the temporary file in root's group: it gives that group nothing meanwhile.
        {"a drawing its team may read, shared with one more user, saved by root",
         owners_folder,
         "",
         {third_user, team, 0640},
         "u::rw-,u:4343:rw-,g::r--,m::rw-,o::---",
         &root_user,
         {third_user, team, 0660},
         "u::rw-,u:4343:rw-,g::r--,m::rw-,o::---",
         {{&shared_user, "rw", "rw"},
          {&teammate, "r-", "r-"},
          {&root_group_member, "--", "--"},
          {&outsider, "--", "--"}}},
        // The drawing becomes the teammate's: its owner is then one of the team, which the list
        // gives nothing.
        {"a private drawing shared with a teammate, saved by the teammate in a shared folder",
         shared_folder,
         "",
         {third_user, team, 0600},
         shared_with_the_teammate,
         &teammate,
         {other_user, team, 0660},
         shared_with_the_teammate,
         {{&drawing_owner, "rw", "--"},
          {&shared_user, "r-", "r-"},
          {&other_team_member, "--", "--"},
          {&outsider, "--", "--"}}},
        {"a drawing whose list denies one user",
         owners_folder,
         "",
         {third_user, third_group, 0644},
         denying_a_user,
         &drawing_owner,
         {third_user, third_group, 0644},
         denying_a_user,
         {{&shared_user, "--", "--"}, {&outsider, "r-", "r-"}, {&teammate, "r-", "r-"}}},
        {"a drawing whose list denies a group, saved by root",
         owners_folder,
         "",
         {third_user, third_group, 0644},
         denying_a_group,
         &root_user,
         {third_user, third_group, 0644},
         denying_a_group,
         {{&barred_member, "--", "--"}, {&outsider, "r-", "r-"}}},
        {"a drawing without a list in a folder whose default list shares new files",
         {third_user, third_group, 0755},
         sharing_new_files,
         {third_user, third_group, 0644},
         "",
         &drawing_owner,
         {third_user, third_group, 0644},
         "",
         {{&shared_user, "r-", "r-"}, {&outsider, "r-", "r-"}}},
        {"a drawing without a list in a folder whose default list shares new files, saved by root",
         {third_user, third_group, 0755},
         sharing_new_files,
         {third_user, third_group, 0600},
         "",
         &root_user,
         {third_user, third_group, 0600},
         "",
         {{&shared_user, "--", "--"}, {&outsider, "--", "--"}}},
        // Members of the group become others to the file: others keep only what both had.
        {"a drawing all but its group may read, of a group the saver is not in",
         owners_folder,
         "",
         {third_user, barred_group, 0604},
         "",
         &drawing_owner,
         {third_user, third_group, 0600},
         "",
         {{&barred_member, "--", "--"},
          {&owners_group_member, "r-", "--"},
          {&outsider, "r-", "--"}}},
        {"a drawing shared with one user, of a group the saver is not in",
         owners_folder,
         "",
         {third_user, barred_group, 0640},
         "u::rw-,u:4343:r--,g::r--,m::r--,o::---",
         &drawing_owner,
         {third_user, third_group, 0640},
         "u::rw-,u:4343:r--,g::---,m::r--,o::---",
         {{&shared_user, "r-", "r-"},
          {&barred_member, "r-", "--"},
          {&owners_group_member, "--", "--"},
          {&outsider, "--", "--"}}},
        // A member of the saver's group who is in the barred group too stays barred.
        {"a drawing whose list denies a group, of another group the saver is not in",
         owners_folder,
         "",
         {third_user, team, 0644},
         denying_a_group,
         &drawing_owner_not_in_team,
         {third_user, third_group, 0644},
         "u::rw-,g::---,g:4600:---,m::r--,o::r--",
         {{&barred_owners_group_member, "--", "--"},
          {&barred_member, "--", "--"},
          {&owners_group_member, "r-", "--"},
          {&teammate, "r-", "r-"},
          {&outsider, "r-", "r-"}}},
        // Root makes the temporary file, then gives it to the owner: it gives him nothing
        // meanwhile.
        {"a drawing its team may open and its owner may not, saved by root",
         owners_folder,
         "",
         {third_user, team, 0060},
         "",
         &root_user,
         {third_user, team, 0060},
         "",
         {{&drawing_owner, "--", "--"}, {&teammate, "rw", "rw"}, {&outsider, "--", "--"}}},
        {"a set-group-id drawing of the team, saved by its owner",
         owners_folder,
         "",
         {third_user, team, 02770},
         "",
         &drawing_owner,
         {third_user, team, 02770},
         "",
         {{&teammate, "rw", "rw"}, {&other_team_member, "rw", "rw"}, {&outsider, "--", "--"}}},
        // The mode, set last, and the list's mask agree.
        {"a set-group-id drawing shared with one user, saved by its owner",
         owners_folder,
         "",
         {third_user, team, 02660},
         "u::rw-,u:4343:rw-,g::r--,m::rw-,o::---",
         &drawing_owner,
         {third_user, team, 02660},
         "u::rw-,u:4343:rw-,g::r--,m::rw-,o::---",
         {{&shared_user, "rw", "rw"}, {&teammate, "r-", "r-"}, {&outsider, "--", "--"}}},
    };
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    for (const auto& [c, links_refused] : cases_with_links_refused_or_not(cases)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        const fs::path place = empty_place(folder.path());
        ASSERT_EQ(chown(place.c_str(), c.folder.owner, c.folder.group), 0);
        ASSERT_EQ(chmod(place.c_str(), c.folder.mode), 0);
        if (!c.folder_default_list.empty()) {
            set_access_list(place.string(), c.folder_default_list, default_list_attribute);
        }
        const std::string file = (place / "drawing.dmr").string();
        ASSERT_TRUE(write_old_drawing(file, c.file));
        set_access_list(file, c.list);
        ASSERT_EQ(access_list_of(file), c.list);
        for (const Access& a : c.access) {
            ASSERT_EQ(access_of(*a.who, file), a.before) << "user " << a.who->user;
        }
        RefusedLinks refused;
        if (links_refused) refused.install();

        AccessWatch watch(file, c.access);
        watch.install();
        EXPECT_TRUE(save_as(*c.saver, file, "new"));
        file_io_internal::set_link_function(nullptr, nullptr);
        // At least the list (or its removal) and, with a copy, the copy's are watched.
        EXPECT_GE(watch.finish(), links_refused ? 4 : 2);
        EXPECT_EQ(watch.problems(), std::vector<std::string>{});

        EXPECT_EQ(read_text(file), "new");
        EXPECT_EQ(ownership_of(file), c.after);
        EXPECT_EQ(access_list_of(file), c.list_after);
        for (const Access& a : c.access) {
            EXPECT_EQ(access_of(*a.who, file), a.after) << "user " << a.who->user;
        }
        EXPECT_EQ(helper_files(file), (std::map<std::string, std::string>{}));
    }
}

// A drawing's list is kept whole and exactly, a long one too (longer than the save reads at
// first), with the backup a hard link or a copy.
TEST_F(AtomicSave, KeepsTheDrawingsAccessListWhole) {
    std::string long_list = "u::rw-";
    for (int user = 5000; user < 5100; ++user) long_list += ",u:" + std::to_string(user) + ":r--";
    long_list += ",g::r--,m::r--,o::---";
    const std::string lists[] = {"u::rw-,u:4343:r--,g::---,m::r--,o::---", long_list};
    for (const auto& [list, links_refused] : cases_with_links_refused_or_not(lists)) {
        SCOPED_TRACE(list.size() > 100 ? "100 named users" : list);
        SCOPED_TRACE(links_refused ? "hard links refused" : "hard links made");
        write_text(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        set_access_list(target, list);
        const Ownership before = ownership_of(target);
        RefusedLinks refused;
        if (links_refused) refused.install();
        EXPECT_TRUE(write_file_atomically(target, bytes_of("new")));
        file_io_internal::set_link_function(nullptr, nullptr);
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(access_list_of(target), list);
        EXPECT_EQ(ownership_of(target), before);
        expect_no_helper_files();
        fs::remove(target);
    }
}

// A drawing that changes while a save reads its status and its list: the new file takes its mode
// and list from one state of the drawing, never the mode of one (whose group rights are a list's
// mask) and the list of another; a drawing that keeps changing, or another file put in its place,
// fails the save and stays as it is.
TEST_F(AtomicSave, TakesTheModeAndListOfOneStateOfAChangingDrawing) {
    enum class Change { list_given, mode_at_every_look, another_file_put_in_its_place };
    struct Case {
        const char* name;
        mode_t mode;
        std::string list;  // before the save; empty: none
        Change change;
        std::string list_given;  // by `Change::list_given`; a list of three entries removes it
        bool saved;
        std::string held_after;  // by the drawing's name
        mode_t mode_after;       // of a saved drawing
        std::string list_after;  // likewise
    };
    const Case cases[] = {
        {"its owner stops sharing it by its list", 0600, shared_with_one, Change::list_given,
         "u::rw-,g::---,o::---", true, "new", 0600, ""},
        {"its owner shares it by a list", 0600, "", Change::list_given, shared_with_one, true,
         "new", 0660, shared_with_one},
        {"its mode changes at every look", 0600, "", Change::mode_at_every_look, "", false, "old",
         0, ""},
        {"another file put in its place", 0600, "", Change::another_file_put_in_its_place, "",
         false, "other", 0, ""},
    };
    struct Changer {
        const Case* c;
        std::string drawing;
        int reads = 0;
        static ssize_t read_access_list(const char* path, void* list, size_t size, void* context) {
            auto* self = static_cast<Changer*>(context);
            const bool first = self->reads++ == 0;
            if (self->c->change == Change::list_given && first) {
                set_access_list(self->drawing, self->c->list_given);
            } else if (self->c->change == Change::mode_at_every_look) {
                chmod(self->drawing.c_str(), self->reads % 2 ? 0640 : 0600);
            } else if (self->c->change == Change::another_file_put_in_its_place && first) {
                write_text(self->drawing + ".other", "other");
                rename((self->drawing + ".other").c_str(), self->drawing.c_str());
            }
            return lgetxattr(path, access_list_attribute, list, size);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(target, "old");
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        set_access_list(target, c.list);
        Changer changer{&c, target};
        file_io_internal::set_read_access_list_function(Changer::read_access_list, &changer);
        const bool saved = write_file_atomically(target, bytes_of("new"));
        file_io_internal::set_read_access_list_function(nullptr, nullptr);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(read_text(target), c.held_after);
        if (c.saved) {
            EXPECT_EQ(ownership_of(target).mode, c.mode_after);
            EXPECT_EQ(access_list_of(target), c.list_after);
        }
        expect_no_helper_files();
        fs::remove(target);
    }
}

}  // namespace
}  // namespace tarnwick
