/*
 * Checks the workspace registry and its file trees. Each test gets its own CZULWorkSpace holding
 * workspace "ws1" and a root folder, adds file records built by File, and reads back parent links,
 * names, relative paths, download marks, update times and quotas. Children are held through weak
 * links, so LiveChildIds is how a test sees which children are still alive. The last two tests
 * check, without the fixture, what copying a WorkSpaceElement carries over and what a CZULUsr
 * answers before and after its profile is set.
 */
#include <gtest/gtest.h>

#include <VQKernel/VQKernel.h>

namespace {

// Every record gets size 100 and revision 3; the GetFileVer check on the root expects that 3.
std::shared_ptr<ZULFileInfo> File(const std::string& id, const std::string& parent,
                                  const std::wstring& name, bool folder = false) {
    auto info = std::make_shared<ZULFileInfo>();
    info->id = id;
    info->parentId = parent;
    info->fileName = name;
    info->isFolder = folder;
    info->size = 100;
    info->revisionNumber = 3;
    return info;
}

// GetChild holds weak pointers; expired ones are skipped, so the result lists only living
// children, in the order they were added.
std::vector<std::string> LiveChildIds(CZULFileNode* node) {
    std::vector<std::string> ids;
    for (auto& weak : node->GetChild()) {
        if (auto child = weak.lock()) ids.push_back(child->GetID());
    }
    return ids;
}

// A registry of its own for each test: the kernel's one is shared by the whole process.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorkSpaceElement ws;
        ws.id = "ws1";
        ws.name = L"W";
        ws.rootPathId = "root";
        workspaces_.insertNode(ws);
        // The root has an empty parent id and matches rootPathId, so lookups by the empty id find
        // it.
        workspaces_.AddFileNode("ws1", File("root", "", L"根", true));
    }
    CZULWorkSpace workspaces_;
};

}  // namespace

TEST_F(ModelTest, ParentsLinkChildrenAddedAfterThem) {
    // F comes before a in the same list, so a finds its parent already present and is linked under
    // it.
    workspaces_.AddFileNode("ws1", {File("F", "root", L"F", true), File("a", "F", L"a.txt")});
    // The parent "later" does not exist yet; adding it on the next line does not adopt this file.
    workspaces_.AddFileNode("ws1", File("orphan", "later", L"o.txt"));
    workspaces_.AddFileNode("ws1", File("later", "root", L"L", true));

    CZULFileNode* file = workspaces_.GetFileNode("ws1", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetParentID(), "F");
    // The path starts with the workspace name, not the root's own name, then each folder: W, F,
    // a.txt.
    EXPECT_EQ(workspaces_.GetRelativePath("ws1", "a"), L"W/F/a.txt");
    EXPECT_EQ(workspaces_.GetFileName("ws1", "a"), L"a.txt");

    // A child added before its parent stays detached.
    EXPECT_EQ(workspaces_.GetFileNode("ws1", "orphan")->GetParentID(), "");
    // A detached file's path is its bare name.
    EXPECT_EQ(workspaces_.GetRelativePath("ws1", "orphan"), L"o.txt");
    EXPECT_TRUE(LiveChildIds(workspaces_.GetFileNode("ws1", "later")).empty());

    // The root is found by the empty id and shown under the workspace's name.
    EXPECT_EQ(workspaces_.GetFileNode("ws1", ""), workspaces_.GetFileNode("ws1", "root"));
    EXPECT_EQ(workspaces_.GetFileName("ws1", ""), L"W");
    // Asked for the root itself, the path is the root's own file name, unlike GetFileName by the
    // empty id.
    EXPECT_EQ(workspaces_.GetRelativePath("ws1", "root"), L"根");
    EXPECT_EQ(LiveChildIds(workspaces_.GetFileNode("ws1", "")),
              (std::vector<std::string>{"F", "later"}));
    // Only a is under F; an unknown parent gives an empty list rather than failing.
    EXPECT_EQ(workspaces_.GetChildFiles("ws1", "F").size(), 1u);
    EXPECT_TRUE(workspaces_.GetChildFiles("ws1", "nope").empty());
}

TEST_F(ModelTest, ReAddingKeepsTheDownloadMarkOnlyForTheSameName) {
    workspaces_.AddFileNode("ws1", File("a", "root", L"a.txt"));
    workspaces_.GetFileNode("ws1", "a")->SetFinished(L"/tmp/a.txt");
    EXPECT_TRUE(workspaces_.GetFileNode("ws1", "a")->IsDownFinished());

    // Same id and same file name: the finished mark survives the re-add.
    workspaces_.AddFileNode("ws1", File("a", "root", L"a.txt"));
    CZULFileNode* same = workspaces_.GetFileNode("ws1", "a");
    EXPECT_TRUE(same->IsDownFinished());
    EXPECT_EQ(same->GetLocalPathName(), L"");  // the path itself is not carried over

    // Another name for the same id drops the mark.
    workspaces_.AddFileNode("ws1", File("a", "root", L"renamed.txt"));
    EXPECT_FALSE(workspaces_.GetFileNode("ws1", "a")->IsDownFinished());

    // An empty local path does not count as finished.
    workspaces_.GetFileNode("ws1", "a")->SetFinished(L"");
    EXPECT_FALSE(workspaces_.GetFileNode("ws1", "a")->IsDownFinished());
}

TEST_F(ModelTest, ReAddingAFolderDetachesItsChildrenUntilTheyComeAgain) {
    workspaces_.AddFileNode("ws1", {File("F", "root", L"F", true), File("a", "F", L"a.txt")});
    // The new F node replaces the old one, so a loses its parent link and the new F starts with no
    // children.
    workspaces_.AddFileNode("ws1", File("F", "root", L"F", true));

    EXPECT_EQ(workspaces_.GetFileNode("ws1", "a")->GetParentID(), "");
    EXPECT_TRUE(LiveChildIds(workspaces_.GetFileNode("ws1", "F")).empty());
    CZULFileNode* root = workspaces_.GetFileNode("ws1", "");
    // The root keeps an expired entry for the old F next to the new one, 2 entries in all.
    EXPECT_EQ(root->GetChild().size(), 2u);  // the old F's entry has expired
    EXPECT_EQ(LiveChildIds(root), (std::vector<std::string>{"F"}));
    root->ClearChild();
    EXPECT_TRUE(root->GetChild().empty());

    // Adding a again links it under the new F.
    workspaces_.AddFileNode("ws1", File("a", "F", L"a.txt"));
    EXPECT_EQ(workspaces_.GetRelativePath("ws1", "a"), L"W/F/a.txt");
}

TEST_F(ModelTest, ParentUpdateTimeMarksTheLiveParent) {
    workspaces_.AddFileNode("ws1", {File("F", "root", L"F", true), File("a", "F", L"a.txt")});
    // The time is written to the node's parent, F, not to the node itself.
    workspaces_.GetFileNode("ws1", "a")->SetParentUpdateTime(1234);
    EXPECT_EQ(workspaces_.GetFileNode("ws1", "F")->GetLastUpdateTime(), 1234u);
    // The root has no parent, so the call changes nothing and its own time stays 0.
    workspaces_.GetFileNode("ws1", "root")->SetParentUpdateTime(99);  // no parent: nothing
    EXPECT_EQ(workspaces_.GetFileNode("ws1", "root")->GetLastUpdateTime(), 0u);
}

TEST_F(ModelTest, InsertNodeKeepsTheFirstElement) {
    // The second field is storage used, read back as 10 below.
    stQuota quota{100, 10, 5, 2};
    workspaces_.SetQuota("ws1", quota);
    WorkSpaceElement again;
    again.id = "ws1";
    again.name = L"Other";
    // A second element with an existing id is ignored: name, root id, quota and tree stay, and the
    // count stays 1.
    workspaces_.insertNode(again);

    auto ws = workspaces_.GetWorkSpace("ws1");
    EXPECT_EQ(ws->name, L"W");
    EXPECT_EQ(ws->rootPathId, "root");
    EXPECT_EQ(workspaces_.GetQuota("ws1").storageUsed, 10);
    EXPECT_NE(workspaces_.GetFileNode("ws1", "root"), nullptr);
    EXPECT_EQ(workspaces_.GetCount(), 1u);
}

// Another account signs in: nothing of the previous one's workspaces and trees remains, and
// the new account's workspace of the same id starts fresh.
TEST_F(ModelTest, ClearForgetsEveryWorkspaceAndTree) {
    workspaces_.AddFileNode("ws1", File("a", "root", L"a.txt"));
    // Both the workspace entries and their trees go.
    workspaces_.Clear();
    EXPECT_EQ(workspaces_.GetCount(), 0u);
    EXPECT_EQ(workspaces_.GetFileNode("ws1", "a"), nullptr);
    EXPECT_EQ(workspaces_.GetRootPathID("ws1"), "");
    WorkSpaceElement fresh;
    fresh.id = "ws1";
    fresh.name = L"New";
    // The re-inserted id gets an empty tree: the old root is not found.
    workspaces_.insertNode(fresh);
    EXPECT_EQ(workspaces_.GetWorkSpace("ws1")->name, L"New");
    EXPECT_EQ(workspaces_.GetFileNode("ws1", "root"), nullptr);
}

TEST_F(ModelTest, UnknownWorkspacesAndFilesGiveEmptyAnswers) {
    EXPECT_EQ(workspaces_.GetName("none"), nullptr);
    EXPECT_EQ(workspaces_.GetRootPathID("none"), "");
    EXPECT_EQ(workspaces_.GetQuota("none").storageQuota, 0);
    // Setting a quota or adding a file for an unknown workspace does nothing.
    workspaces_.SetQuota("none", stQuota{1, 1, 1, 1});
    workspaces_.AddFileNode("none", File("x", "", L"x"));
    EXPECT_EQ(workspaces_.GetFileNode("none", "x"), nullptr);
    EXPECT_EQ(workspaces_.GetFileSize("ws1", "missing"), 0);
    EXPECT_EQ(workspaces_.GetFileVer("ws1", "root"), 3);
    EXPECT_EQ(workspaces_.GetFileName("none", "x"), L"");
    EXPECT_EQ(workspaces_.GetRelativePath("ws1", "missing"), L"");
    // Lookup by the empty id finds the root, but deletion by the empty id does not.
    workspaces_.DelFileNode("ws1", "");  // an empty id removes nothing
    EXPECT_NE(workspaces_.GetFileNode("ws1", "root"), nullptr);
    workspaces_.DelFileNode("ws1", "root");
    EXPECT_EQ(workspaces_.GetFileNode("ws1", ""), nullptr);
}

TEST(WorkSpaceElementCopy, CopiesEverythingButTheFileTree) {
    WorkSpaceElement ws;
    ws.id = "w";
    ws.name = L"名";
    ws.quota.memberQuota = 7;
    ws.rootPathId = "r";
    ws.files.AddFileNode(File("r", "", L"root", true));
    // Id, name, quota and root id are copied; the file tree is left empty.
    WorkSpaceElement copy(ws);
    EXPECT_EQ(copy.name, L"名");
    EXPECT_EQ(copy.quota.memberQuota, 7);
    EXPECT_EQ(copy.rootPathId, "r");
    EXPECT_EQ(copy.files.GetFileNode("r"), nullptr);
    WorkSpaceElement assigned;
    assigned.files.AddFileNode(File("q", "", L"q"));
    // Assignment also empties the target's own tree, so its earlier file q is gone.
    assigned = ws;
    EXPECT_EQ(assigned.id, "w");
    EXPECT_EQ(assigned.files.GetCount(), 0u);
}

TEST(ZULUsr, EmptyUntilSignIn) {
    CZULUsr user;
    // Before a profile is set: id -1, empty name, no token.
    EXPECT_EQ(user.GetUsrId(), -1);
    EXPECT_EQ(user.GetUsrName(), L"");
    EXPECT_EQ(user.GetTokenInfo(), nullptr);
    auto profile = std::make_shared<BaseInfo>();
    profile->id = 77;
    profile->fullname = L"张三";
    user.SetBaseInfo(profile);
    EXPECT_EQ(user.GetUsrId(), 77);
    EXPECT_EQ(user.GetUsrName(), L"张三");
}
