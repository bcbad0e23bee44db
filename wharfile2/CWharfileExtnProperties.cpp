// The extension page. Checks and limits: a type that is not hexadecimal or
// is above fff is refused with a message (it would land on another type's entry); the
// type is kept as three digits, so "ffd" and "FFD" and "0ffd" are one row; an
// extensions text with no extension in it adds nothing, and an extension repeated in
// it is kept once; the map is rebuilt under its writer lock; an unmodified page writes
// nothing (rewriting would drop the file's comments).
#include "wharfile2/CWharfileExtnProperties.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "framework/Module.h"
#include "wharfile2/PageSupport.h"

namespace {

// Edits the file-type to extension map as rows of text and puts the result back in one go.
// initPage() turns the map into rows, Add and Remove change just those rows and set m_modified,
// and leavePage() passes a modified page to Save(), which rebuilds the map and writes the file.
// Until then the live map is unchanged. Two text conventions tie the steps together: the type
// column holds three lower-case hex digits and serves as the row's key, and the first extension in
// a row is the primary one.
enum Column { TYPE = 0, EXTENSIONS = 1 };

// The type text as a file type, or -1 when it is not hexadecimal or above 0xFFF.
int ParseType(const std::string& text)
{
    // Needs its own check: the loop below would not run and the result would be type 000.
    if (text.empty())
        return -1;
    int type = 0;
    for (const char c : text) {
        // Upper-case digits count as errors here, so callers fold the text with Lower() first.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return -1;
        type = type * 16 + digit;
        // Testing after each digit keeps type at 0xFFF or less before the next multiplication, so
        // a long text cannot overflow the int. Leading zeros pass: "0ffd" goes 0, f, ff, ffd.
        if (type > 0xFFF)
            return -1;
    }
    return type;
}

// The fixed width lets OnAdd() compare rows as text: type 0xa is "00a" wherever it came from.
QString TypeText(int type)
{
    return QString::asprintf("%03x", type);
}

} // namespace

// Builds the controls and their connections only; the list stays empty until initPage() runs.
CWharfileExtnProperties::CWharfileExtnProperties(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Wharfile Extensions");
    setObjectName(QString::number(IDD));
    const page_support::DialogUnits du(this);
    setMinimumSize(du.X(213), du.Y(140));

    using page_support::Place;
    m_list = page_support::MakeList(this, "1090", du.Rect(5, 4, 203, 86), {"Type", "Extensions"}, {60, 200});
    (new QLabel("Type", this))->setGeometry(du.Rect(23, 101, 17, 8));
    m_type = Place(new QLineEdit(this), "1096", du.Rect(46, 98, 20, 12));
    m_add = Place(new QPushButton("Add", this), "1091", du.Rect(144, 95, 26, 14));
    m_remove = Place(new QPushButton("Remove", this), "1092", du.Rect(174, 95, 34, 14));
    (new QLabel("Extensions", this))->setGeometry(du.Rect(5, 118, 35, 8));
    m_extensions = Place(new QLineEdit(this), "1095", du.Rect(45, 116, 163, 12));

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CWharfileExtnProperties::OnSelectionChanged);
    connect(m_add, &QPushButton::clicked, this, &CWharfileExtnProperties::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &CWharfileExtnProperties::OnRemove);
}

CWharfileExtnProperties::~CWharfileExtnProperties() = default;

void CWharfileExtnProperties::initPage()
{
    // Done before the null check, so a page without a component shows an empty, unmodified list.
    m_list->clear();
    m_modified = false;
    if (m_component == nullptr)
        return;
    // Held to the end of the function, because map and primary below are references into the live
    // map, not copies.
    std::shared_lock lock(m_component->MapLock());
    const ExtensionMap& map = m_component->Extensions();
    // The map is walked by extension but the rows go by type, so one pass sorts the extensions
    // into 4096 buckets. The mask keeps the index inside them.
    std::vector<std::vector<std::string>> others(0x1000);
    map.Map().ForEach([&](const std::string& extension, uint32_t type) { others[type & 0xFFF].push_back(extension); });
    for (uint32_t type = 0; type < 0x1000; ++type) {
        const std::string& primary = map.Primary(type);
        if (primary.empty())
            continue;
        // The primary has to lead, since Save() reads the first entry back as the primary. It is
        // skipped among the others: primary "txt" with "txt" and "text" gives "txt,text".
        std::string text = primary;
        for (const std::string& extension : others[type])
            if (!page_support::SameName(extension, primary))
                text += "," + extension;
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(TYPE, TypeText(static_cast<int>(type)));
        row->setText(EXTENSIONS, QString::fromStdString(text));
    }
}

void CWharfileExtnProperties::OnSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // An emptied selection leaves both edits as they are.
    if (selected.isEmpty())
        return;
    m_type->setText(selected.front()->text(TYPE));
    m_extensions->setText(selected.front()->text(EXTENSIONS));
}

void CWharfileExtnProperties::OnAdd()
{
    if (m_type->text().isEmpty() || m_extensions->text().isEmpty())
        return;
    const std::string type_text = page_support::Lower(m_type->text().trimmed().toStdString());
    const int type = ParseType(type_text);
    if (type < 0) {
        page_support::Refuse(this, m_type, "The type must be hexadecimal, from 000 to fff.");
        return;
    }
    std::vector<std::string> extensions;
    // Keeps the order typed, because the first extension becomes the primary: "TXT;text;txt" is
    // kept as txt, text.
    for (const std::string& extension :
         Wharfile::Tokens(page_support::Lower(m_extensions->text().toStdString()), ",/ \t:;."))
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    if (extensions.empty())
        return;
    std::string joined;
    for (const std::string& extension : extensions)
        joined += (joined.empty() ? "" : ",") + extension;

    // Formatting the parsed number again gives the row key, so "0FFD" finds the row "ffd".
    const QString key = TypeText(type);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < m_list->topLevelItemCount() && row == nullptr; ++i)
        if (m_list->topLevelItem(i)->text(TYPE) == key)
            row = m_list->topLevelItem(i);
    if (row == nullptr) {
        row = new QTreeWidgetItem(m_list);
        row->setText(TYPE, key);
    }
    // An existing row has its extensions replaced, not added to.
    row->setText(EXTENSIONS, QString::fromStdString(joined));
    m_modified = true;
}

void CWharfileExtnProperties::OnRemove()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting the item also takes it out of the tree; the map follows in Save().
    delete selected.front();
    m_modified = true;
}

bool CWharfileExtnProperties::leavePage()
{
    if (m_modified && m_component != nullptr) {
        Save();
        m_modified = false;
    }
    return true;
}

// Needs a component; leavePage() checks for one before calling.
void CWharfileExtnProperties::Save()
{
    {
        // The enclosing block ends the writer lock before the file is written and before a message
        // can wait for the user.
        std::unique_lock lock(m_component->MapLock());
        ExtensionMap& map = m_component->Extensions();
        // Starting from an empty map is what makes removed rows disappear.
        map.ClearExtensions();
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = m_list->topLevelItem(i);
            const int type = ParseType(page_support::Lower(row->text(TYPE).toStdString()));
            // Keeps -1 from reaching the casts below, where it would become 0xFFFFFFFF.
            if (type < 0)
                continue;
            const std::vector<std::string> extensions = Wharfile::Tokens(row->text(EXTENSIONS).toStdString(), ",\r\n");
            for (size_t e = 0; e < extensions.size(); ++e) {
                if (e == 0)
                    map.AddPrimary(static_cast<uint32_t>(type), extensions[e]);
                else
                    map.AddExtension(static_cast<uint32_t>(type), extensions[e]);
            }
        }
    }
    // The live map already holds the new rows here, so a failed write affects the file and not the
    // running session.
    if (!m_component->WriteExtensionsFile()) {
        ConsolePrintf("Wharfile: the extensions file could not be written\n");
        page_support::Refuse(this, nullptr, "The extensions file could not be written.");
    }
}
