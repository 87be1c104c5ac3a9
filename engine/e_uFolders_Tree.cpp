// The folder tree's node store: persistent ids, ordered children, events for the view.
#include <algorithm>

#include "engine/e_uFolders.h"

// Holds the nodes in a map by id, with the order of siblings kept as id lists: one in each parent,
// and top_ for the invisible top level. Each node's Row repeats its position in that list, so
// every insertion, removal or sort has to leave the two in step. Structural changes are framed by
// a pair of events: the first fires while the old structure still stands, the second once lists
// and rows are right again. Sorting without OnCompare also reads Files, so the default order
// depends on the found-file list.
std::function<int(TStockIcon)> OnGetStockIconIndex;

int GetStockIconIndex(TStockIcon Icon) { return OnGetStockIconIndex ? OnGetStockIconIndex(Icon) : -1; }

namespace {

// Case-insensitive comparison of UTF-8 captions (ASCII letters folded).
int CompareText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes of non-ASCII letters sort after ASCII on every platform.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal beginning the shorter text comes first: "abc" against "ABCD" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Id 0 is never in the map, so callers that accept the top level have to pick top_ themselves
// before calling this.
TFolderTree::TNode* TFolderTree::Mut(int Node) {
    auto it = nodes_.find(Node);
    return it == nodes_.end() ? nullptr : &it->second;
}

const TFolderTree::TNode* TFolderTree::Get(int Node) const {
    auto it = nodes_.find(Node);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Returns the live list, not a copy. A caller that adds or deletes children while looping has to
// copy it first. An unknown id gives an empty list.
const std::vector<int>& TFolderTree::Children(int Node) const {
    static const std::vector<int> none;
    if (Node == 0) return top_;
    const TNode* n = Get(Node);
    return n ? n->Children : none;
}

int TFolderTree::Parent(int Node) const {
    const TNode* n = Get(Node);
    return n ? n->Parent : 0;
}
int TFolderTree::Data(int Node) const {
    const TNode* n = Get(Node);
    // An unknown node answers like a separator, a negative value that cannot be taken for a file
    // number.
    return n ? n->Data : ndSeparator;
}
std::string TFolderTree::Text(int Node) const {
    const TNode* n = Get(Node);
    return n ? n->Text : std::string();
}
int TFolderTree::ImageIndex(int Node) const {
    const TNode* n = Get(Node);
    return n ? n->ImageIndex : -1;
}

void TFolderTree::Renumber(std::vector<int>& v, size_t from) {
    for (size_t i = from; i < v.size(); ++i)
        if (TNode* c = Mut(v[i])) c->Row = int(i);
}

int TFolderTree::AddChild(int Parent, const std::string& Text, int ImageIndex, int Data) {
    // A parent that is gone gives 0 and fires no event, so callers can test the result as a node
    // id.
    if (Parent != 0 && !Exists(Parent)) return 0;
    std::vector<int>& siblings = Parent == 0 ? top_ : Mut(Parent)->Children;
    const int row = int(siblings.size());
    if (OnBeforeInsert) OnBeforeInsert(Parent, row);
    const int id = nextId_++;
    TNode n;
    n.Parent = Parent;
    n.Row = row;
    n.Data = Data;
    n.ImageIndex = ImageIndex;
    n.SelectedIndex = ImageIndex;
    n.Text = Text;
    nodes_.emplace(id, std::move(n));
    // The map may have rehashed: take the sibling list again.
    (Parent == 0 ? top_ : Mut(Parent)->Children).push_back(id);
    if (OnInserted) OnInserted(Parent, row);
    return id;
}

// Removes a node and its subtree from the map, without events and without touching the parent's
// child list; Delete does both around it.
void TFolderTree::Forget(int Node) {
    TNode* n = Mut(Node);
    if (!n) return;
    // Moved out first, because the list would otherwise belong to a node that is about to be
    // erased.
    const std::vector<int> kids = std::move(n->Children);
    for (int k : kids) Forget(k);
    if (selected_ == Node) selected_ = 0;
    nodes_.erase(Node);
}

void TFolderTree::Delete(int Node) {
    TNode* n = Mut(Node);
    if (!n) return;
    // Copied before Forget destroys the node that n points to.
    const int parent = n->Parent, row = n->Row;
    if (OnBeforeRemove) OnBeforeRemove(parent, row);
    Forget(Node);
    std::vector<int>& siblings = parent == 0 ? top_ : Mut(parent)->Children;
    // Relies on Row being exact. Deleting row 1 of four siblings moves rows 2 and 3 to 1 and 2,
    // which Renumber then records.
    siblings.erase(siblings.begin() + row);
    Renumber(siblings, size_t(row));
    if (OnRemoved) OnRemoved(parent, row);
}

// Takes the last child each time, so no remaining sibling has to be renumbered.
void TFolderTree::DeleteChildren(int Node) {
    while (ChildCount(Node) > 0) Delete(Children(Node).back());
}

// Leaves the node at its place; a caller that needs the new caption in order calls SortChildren
// afterwards.
void TFolderTree::SetText(int Node, const std::string& Text) {
    if (TNode* n = Mut(Node)) {
        n->Text = Text;
        if (OnChanged) OnChanged(Node);
    }
}
void TFolderTree::SetData(int Node, int Data) {
    if (TNode* n = Mut(Node)) n->Data = Data;
}
void TFolderTree::SetImageIndex(int Node, int ImageIndex) {
    if (TNode* n = Mut(Node)) {
        n->ImageIndex = n->SelectedIndex = ImageIndex;
        if (OnChanged) OnChanged(Node);
    }
}

void TFolderTree::SortChildren(int Node) {
    if (Node != 0 && !Exists(Node)) return;
    std::vector<int>& kids = Node == 0 ? top_ : Mut(Node)->Children;
    if (kids.size() < 2) return;
    const auto cmp = [&](int a, int b) { return (OnCompare ? OnCompare(*this, a, b) : DefaultCompare(*this, a, b)) < 0; };
    // At the top level a spacer line belongs to the node above it (it follows each group):
    // the nodes move with their spacers.
    std::vector<std::vector<int>> units;
    for (int k : kids) {
        // A spacer that comes first, with no node above it, forms a unit of its own.
        if (Node == 0 && !units.empty() && Data(k) == ndSeparator) units.back().push_back(k);
        else units.push_back({k});
    }
    const auto unitCmp = [&](const std::vector<int>& a, const std::vector<int>& b) { return cmp(a.front(), b.front()); };
    // Nothing is reported to the view when the order already holds.
    if (std::is_sorted(units.begin(), units.end(), unitCmp)) return;
    if (OnBeforeReorder) OnBeforeReorder(Node);
    // Stable, so units that compare as equal keep their present order.
    std::stable_sort(units.begin(), units.end(), unitCmp);
    kids.clear();
    for (const auto& u : units) kids.insert(kids.end(), u.begin(), u.end());
    Renumber(kids, 0);
    if (OnReordered) OnReordered(Node);
}

void TFolderTree::Expand(int Node, bool Expand) {
    if (TNode* n = Mut(Node)) {
        n->Expanded = Expand;
        if (OnExpandRequested) OnExpandRequested(Node, Expand);
    }
}

void TFolderTree::Select(int Node) {
    if (!Exists(Node)) return;
    selected_ = Node;
    if (OnSelectRequested) OnSelectRequested(Node);
}

// The callback may change the nodes it is given, but must not add or delete any, which would
// disturb the running loop over the map. Such changes fire no event.
void TFolderTree::ForEach(const std::function<void(int, TNode&)>& f) {
    for (auto& [id, n] : nodes_) f(id, n);
}

int TFolderTree::DefaultCompare(const TFolderTree& tree, int a, int b) {
    const TNode* na = tree.Get(a);
    const TNode* nb = tree.Get(b);
    if (!na || !nb) return 0;
    if (na->Parent == 0) {
        // Top level: Desktop, then the groups in their order, then group codes before
        // entries; other codes by descending value; entries by caption.
        const auto isDesktop = [&](const TNode* n) {
            return n->Data >= 0 && !Files.IsWrongNumber(n->Data) &&
                   Files.List[size_t(n->Data)].FileInfo.FirstCluster == fcDesktop;
        };
        if (isDesktop(na) != isDesktop(nb)) return isDesktop(na) ? -1 : 1;
        // The first code that exactly one of the two nodes has decides, so the order of this list
        // is the order of the groups on screen.
        for (int code : {ndLibrary, ndMyComputer, ndPhysicalDrives, ndFoundPartitions, ndMountedPartitions})
            if ((na->Data == code) != (nb->Data == code)) return na->Data == code ? -1 : 1;
        if ((na->Data < 0) != (nb->Data < 0)) return na->Data < 0 ? -1 : 1;
        // Higher codes come first: for -1 against -2 the result is -2 - (-1) = -1, so -1 leads.
        if (na->Data < 0) return nb->Data - na->Data;
        return CompareText(na->Text, nb->Text);
    }
    if (na->Data >= 0 && nb->Data >= 0 && !Files.IsWrongNumber(na->Data) && !Files.IsWrongNumber(nb->Data)) {
        const TFile& fa = Files.List[size_t(na->Data)];
        const TFile& fb = Files.List[size_t(nb->Data)];
        if (fa.ParentCluster == fcLostAndFound && fb.ParentCluster == fcLostAndFound) {
            const int64_t d = fa.FileInfo.FirstCluster - fb.FileInfo.FirstCluster;
            // Only the sign is returned, because a 64-bit cluster difference might not fit into an
            // int.
            return d < 0 ? -1 : (d > 0 ? 1 : 0);
        }
    }
    return CompareText(na->Text, nb->Text);
}
