// The reader of the other desktop's contact files: see the header.
#include "preview/uContactXml.h"

#include <QXmlStreamReader>

#include <initializer_list>
#include <memory>

#include "common/uFunctions.h"
#include "common/uSafeFormat.h"

namespace {

// ---- The XML reader's small element tree
//
// The document is read as a stream and only the part of it that the reader looks at is
// kept: the root, its child elements of the collections and fields read below, and their
// elements down to four levels under the root. Deeper elements only mark their parent as
// holding elements; elements beyond kMaxXmlNodes, and text beyond kMaxXmlText characters
// an element, are left out. A large or hostile file then costs about its own size.

struct TNode {
    QString QName, Local, Text;
    bool HasKids = false;  // holds child elements, kept or not
    std::vector<std::unique_ptr<TNode>> Kids;
};

// Elements nested deeper are refused: the document then gives nothing.
constexpr int kMaxXmlDepth = 256;
// Levels under the root whose elements are kept (the deepest read is an address's label).
constexpr int kKeptXmlLevels = 4;
constexpr int kMaxXmlNodes = 100000;
constexpr qsizetype kMaxXmlText = 16 * 1024 * 1024;

// The root's children that the reader reads, by local name.
bool IsReadCollection(QStringView Local) {
    static const char* const names[] = {"NameCollection", "PositionCollection", "EmailAddressCollection",
                                        "PhoneNumberCollection", "UrlCollection", "PhysicalAddressCollection",
                                        "Notes", "PhotoCollection"};
    for (const char* n : names)
        if (Local == QLatin1String(n)) return true;
    return false;
}

struct TXmlFailure {};

std::unique_ptr<TNode> ParseXml(const std::string& Bytes) {
    QXmlStreamReader xml(QByteArray::fromRawData(Bytes.data(), qsizetype(Bytes.size())));
    std::unique_ptr<TNode> root;
    // The open elements: the kept node of each, or null for one left out.
    std::vector<TNode*> stack;
    int nodes = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (int(stack.size()) >= kMaxXmlDepth) return nullptr;
            if (stack.empty()) {
                if (root) return nullptr;
                root = std::make_unique<TNode>();
                root->QName = xml.qualifiedName().toString();
                root->Local = xml.name().toString();
                stack.push_back(root.get());
                break;
            }
            TNode* parent = stack.back();
            if (parent) parent->HasKids = true;
            const int level = int(stack.size());  // the new element's level under the root
            const bool keep = parent && level <= kKeptXmlLevels && nodes < kMaxXmlNodes &&
                              (level > 1 || IsReadCollection(xml.name()));
            if (!keep) {
                stack.push_back(nullptr);
                break;
            }
            auto n = std::make_unique<TNode>();
            n->QName = xml.qualifiedName().toString();
            n->Local = xml.name().toString();
            TNode* raw = n.get();
            parent->Kids.push_back(std::move(n));
            ++nodes;
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty()) stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty() && stack.back() && stack.back()->Text.size() < kMaxXmlText)
                stack.back()->Text += xml.text().left(kMaxXmlText - stack.back()->Text.size());
            break;
        default: break;
        }
    }
    if (xml.hasError() || !root) return nullptr;
    return root;
}

// A child found by its qualified name or by the local part of the step.
const TNode* Child(const TNode* Node, const QString& Step) {
    if (!Node) return nullptr;
    const QString local = Step.mid(Step.indexOf(QLatin1Char(':')) + 1);
    for (const auto& k : Node->Kids)
        if (k->QName == Step || k->Local == local) return k.get();
    return nullptr;
}

const TNode* Path(const TNode* Node, std::initializer_list<const char*> Steps) {
    for (const char* s : Steps) Node = Child(Node, QLatin1String(s));
    return Node;
}

// The text of an element; empty for a missing one; an element with child elements has no
// text to read and fails the document.
std::string TextOf(const TNode* Node) {
    if (!Node) return {};
    if (Node->HasKids) throw TXmlFailure();
    return Node->Text.toStdString();
}

// Whether the element holds only text.
bool OnlyText(const TNode* Node) { return Node && !Node->HasKids; }

}  // namespace

bool ReadContactXmlFile(const std::string& Bytes, TContactInfo& c) {
    c = TContactInfo{};
    try {
        const std::unique_ptr<TNode> root = ParseXml(Bytes);
        if (!root) return false;
        const TNode* r = root.get();
        c.sFormattedName = TextOf(Path(r, {"c:NameCollection", "c:Name", "c:FormattedName"}));
        if (c.sFormattedName.empty())
            c.sFormattedName = Fmt("%s %s", Trim(TextOf(Path(r, {"c:NameCollection", "c:Name", "c:GivenName"}))),
                                   Trim(TextOf(Path(r, {"c:NameCollection", "c:Name", "c:FamilyName"}))));
        c.sNickName = TextOf(Path(r, {"c:NameCollection", "c:Name", "c:NickName"}));
        c.sCompany = TextOf(Path(r, {"c:PositionCollection", "c:Position", "c:Company"}));
        c.sJobTitle = TextOf(Path(r, {"c:PositionCollection", "c:Position", "c:JobTitle"}));
        auto each = [](const TNode* Collection, const char* Field, std::vector<std::string>& List) {
            if (!Collection) return;
            for (const auto& k : Collection->Kids) List.push_back(TextOf(Child(k.get(), QLatin1String(Field))));
        };
        each(Child(r, QStringLiteral("c:EmailAddressCollection")), "c:Address", c.sEmails);
        each(Child(r, QStringLiteral("c:PhoneNumberCollection")), "c:Number", c.sPhones);
        each(Child(r, QStringLiteral("c:UrlCollection")), "c:Value", c.sUrls);
        if (const TNode* addresses = Child(r, QStringLiteral("c:PhysicalAddressCollection"))) {
            for (const auto& a : addresses->Kids) {
                std::vector<std::string>* target = nullptr;
                if (TextOf(Path(a.get(), {"c:LabelCollection", "c:Label"})) == "Business") target = &c.sWorkAddress;
                else if (c.sHomeAddress.empty()) target = &c.sHomeAddress;
                if (!target) continue;
                for (const auto& line : a->Kids)
                    if (OnlyText(line.get())) target->push_back(line->Text.toStdString());
            }
        }
        c.sNotes = TextOf(Child(r, QStringLiteral("c:Notes")));
        const TNode* photo = Path(r, {"c:PhotoCollection", "c:Photo"});
        c.sPictureUrl = TextOf(Child(photo, QStringLiteral("Url")));
        const std::string value = TextOf(Child(photo, QStringLiteral("Value")));
        if (!value.empty()) {
            const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(value));
            c.sPictureValue.assign(bytes.constData(), size_t(bytes.size()));
        }
        return true;
    } catch (...) {
        // A contact that cannot be read is not shown: the preview lists only what it read.
        c = TContactInfo{};
        return false;
    }
}
