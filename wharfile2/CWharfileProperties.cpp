// The mount page. Checks and limits: the mount name taken from the path is
// the part after its last "/" (trailing ones dropped); names and paths that the mount
// keys cannot hold (a name with blanks, "." or ":", a path with a single quote) are
// refused with a message; on saving, each row claims a device of its own (one of the
// same name first, else one whose name differs only in case), a "yes" boot column keeps
// a boot option already set, and an unmodified page writes nothing.
#include "wharfile2/CWharfileProperties.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "wharfile2/PageSupport.h"

namespace {

// Edits the list of mounts as rows of text beside a private list of device records. initPage()
// loads the records and shows them, and Browse, Add and Remove then work on the edits and rows
// without touching the records. When a modified page is left, Save() matches rows to records by
// name, copies the columns into them and hands the list to the component. The matching matters
// because a record holds more than its row shows, such as the exact boot option behind a "yes".
enum Column { NAME = 0, PATH = 1, BOOT = 2, SHOWEXT = 3, NOTYPES = 4 };

// IsYes() compares with exactly this text, and the column text is where a row keeps its flags
// until Save(), so the two functions must agree.
QString YesNo(bool yes)
{
    return yes ? "yes" : "no";
}

bool IsYes(const QTreeWidgetItem* row, int column)
{
    return row->text(column) == "yes";
}

// Why the mount keys cannot hold this name, or empty.
QString NameProblem(const QString& name)
{
    if (name.isEmpty())
        return "Give the mount a name.";
    // The 0x20 test catches control characters that isSpace() does not count, such as 0x01.
    for (const QChar c : name)
        if (c.isSpace() || c.unicode() < 0x20 || c == '.' || c == ':')
            return "A mount name is one word without \".\" or \":\".";
    return {};
}

} // namespace

CWharfileProperties::CWharfileProperties(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Wharfile");
    setObjectName(QString::number(IDD));
    const page_support::DialogUnits du(this);
    setMinimumSize(du.X(211), du.Y(130));

    using page_support::Place;
    m_list = page_support::MakeList(this, "1084", du.Rect(6, 7, 198, 61),
                                    {"Mount", "Path", "Boot", "Show /ext", "Notypes"}, {60, 200, 30, 30, 30});

    m_bootable = Place(new QCheckBox("Bootable", this), "1169", du.Rect(6, 70, 44, 10));
    m_notypes = Place(new QCheckBox("No Types", this), "1000", du.Rect(52, 71, 47, 10));
    m_read_only = Place(new QCheckBox("Read Only", this), "1168", du.Rect(109, 71, 49, 10));
    m_hidden = Place(new QCheckBox("Hidden", this), "1170", du.Rect(165, 71, 39, 10));
    m_showext = Place(new QCheckBox("Show dos extensions", this), "1012", du.Rect(6, 81, 83, 10));
    // These two have no column in the list and Save() does not read them.
    for (QCheckBox* box : {m_read_only, m_hidden}) {
        box->setVisible(false);
        box->setEnabled(false);
    }

    (new QLabel("Path:", this))->setGeometry(du.Rect(6, 98, 18, 8));
    m_path = Place(new QLineEdit(this), "1087", du.Rect(31, 94, 157, 13));
    m_browse = Place(new QPushButton("...", this), "1088", du.Rect(192, 94, 12, 12));
    (new QLabel("Mount:", this))->setGeometry(du.Rect(6, 112, 23, 8));
    m_mount = Place(new QLineEdit(this), "1089", du.Rect(31, 111, 38, 12));
    m_add = Place(new QPushButton("Add", this), "1085", du.Rect(122, 110, 39, 13));
    m_remove = Place(new QPushButton("Remove", this), "1086", du.Rect(165, 110, 39, 13));

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CWharfileProperties::OnSelectionChanged);
    connect(m_browse, &QPushButton::clicked, this, &CWharfileProperties::OnBrowse);
    connect(m_add, &QPushButton::clicked, this, &CWharfileProperties::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &CWharfileProperties::OnRemove);
    // clicked comes from the user alone; the setChecked() calls in OnSelectionChanged() do not
    // emit it, so selecting a row does not mark the page modified.
    for (QCheckBox* box : {m_bootable, m_hidden, m_read_only})
        connect(box, &QCheckBox::clicked, this, &CWharfileProperties::SetModified);
}

CWharfileProperties::~CWharfileProperties() = default;

void CWharfileProperties::initPage()
{
    // Rows and records are cleared together, and before the null check, so nothing from an earlier
    // component stays on the page.
    m_list->clear();
    m_devices.clear();
    m_modified = false;
    m_read_only->setEnabled(false);
    m_hidden->setEnabled(false);
    if (m_component == nullptr)
        return;
    m_component->LoadMounts(m_devices, false);
    for (const auto& device : m_devices) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(NAME, QString::fromStdString(device->name));
        row->setText(PATH, QString::fromStdString(device->host_path));
        // Any nonzero boot option shows as "yes"; the number itself stays in m_devices for Save().
        row->setText(BOOT, YesNo(device->boot_option != 0));
        row->setText(SHOWEXT, YesNo(device->showext != 0));
        row->setText(NOTYPES, YesNo(device->notypes != 0));
    }
}

void CWharfileProperties::OnSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* row = selected.front();
    m_mount->setText(row->text(NAME));
    m_path->setText(row->text(PATH));
    m_bootable->setChecked(IsYes(row, BOOT));
    m_showext->setChecked(IsYes(row, SHOWEXT));
    m_notypes->setChecked(IsYes(row, NOTYPES));
}

void CWharfileProperties::OnBrowse()
{
    // open() returns at once, so the dialog lives on the heap, deletes itself on closing and
    // delivers the folder through fileSelected. The edit changes only if a folder is chosen.
    auto* browser = new QFileDialog(this, "Select Folder to Mount", m_path->text());
    browser->setObjectName("SelectFolder");
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setFileMode(QFileDialog::Directory);
    browser->setOption(QFileDialog::ShowDirsOnly);
    browser->setOption(QFileDialog::DontUseNativeDialog);
    connect(browser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (!folder.isEmpty())
            m_path->setText(folder);
    });
    browser->open();
}

void CWharfileProperties::OnAdd()
{
    const QString path = m_path->text();
    if (path.isEmpty())
        return;
    if (path.contains('\'')) {
        page_support::Refuse(this, m_path, "The mount keys cannot hold a path with a single quote.");
        return;
    }
    QString name = m_mount->text();
    if (name.isEmpty()) {
        QString folder = path;
        // Without this a trailing "/" would give an empty name: "/home/disc//" becomes
        // "/home/disc" and then "disc". The size test leaves "/" alone, which yields an empty name
        // that NameProblem() refuses.
        while (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        name = folder.mid(folder.lastIndexOf('/') + 1);
    }
    // Names taken from the path are checked as well: "/home/my.files" gives "my.files", which is
    // refused for its dot.
    if (const QString problem = NameProblem(name); !problem.isEmpty()) {
        page_support::Refuse(this, m_mount, problem);
        return;
    }
    QTreeWidgetItem* row = nullptr;
    // Case is ignored, so adding "disc" when "Disc" is listed updates that row, which keeps its
    // spelling.
    for (int i = 0; i < m_list->topLevelItemCount() && row == nullptr; ++i)
        if (page_support::SameName(m_list->topLevelItem(i)->text(NAME).toStdString(), name.toStdString()))
            row = m_list->topLevelItem(i);
    if (row == nullptr) {
        row = new QTreeWidgetItem(m_list);
        row->setText(NAME, name);
    }
    row->setText(PATH, path);
    row->setText(BOOT, YesNo(m_bootable->isChecked()));
    row->setText(SHOWEXT, YesNo(m_showext->isChecked()));
    row->setText(NOTYPES, YesNo(m_notypes->isChecked()));
    SetModified();
}

void CWharfileProperties::OnRemove()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // The device record stays in m_devices; Save() drops it because no row claims it.
    delete selected.front();
    SetModified();
}

bool CWharfileProperties::leavePage()
{
    if (m_modified && m_component != nullptr) {
        Save();
        m_modified = false;
    }
    return true;
}

// Needs a component; leavePage() checks for one before calling.
void CWharfileProperties::Save()
{
    // Rows claim devices of exactly their name first, then of their name in another case.
    const int count = m_list->topLevelItemCount();
    // claimed[i] belongs to row i, and null means no record has been found for it yet.
    std::vector<std::unique_ptr<DeviceRecord>> claimed(static_cast<size_t>(count));
    // Two passes keep near-equal names apart. With records "Disc" and "disc" and just the row
    // "disc" left, a single pass ignoring case would take the record of "Disc" and its boot
    // option.
    for (const bool exact : {true, false})
        for (int i = 0; i < count; ++i) {
            const std::string name = m_list->topLevelItem(i)->text(NAME).toStdString();
            for (size_t d = 0; d < m_devices.size() && claimed[i] == nullptr; ++d)
                if (m_devices[d] != nullptr &&
                    (exact ? m_devices[d]->name == name : page_support::SameName(m_devices[d]->name, name)))
                    claimed[i] = std::move(m_devices[d]);
        }
    Wharfile::DeviceList kept;
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        std::unique_ptr<DeviceRecord> device = std::move(claimed[i]);
        // No record matched, so the row was added on this page. Only here is the name set; a
        // claimed record keeps its own.
        if (device == nullptr) {
            device = std::make_unique<DeviceRecord>();
            device->name = row->text(NAME).toStdString();
            device->persistent = 1;
        }
        device->host_path = row->text(PATH).toStdString();
        // "no" clears the option, and "yes" sets 2 only where it was 0, so an option of 1 stays 1.
        if (!IsYes(row, BOOT))
            device->boot_option = 0;
        else if (device->boot_option == 0)
            device->boot_option = 2;
        device->showext = IsYes(row, SHOWEXT) ? 1 : 0;
        device->notypes = IsYes(row, NOTYPES) ? 1 : 0;
        kept.push_back(std::move(device));
    }
    // Records no row claimed are destroyed here. The list now matches the rows in content and
    // order, so a further Save() without initPage() finds its records again.
    m_devices = std::move(kept);
    m_component->SaveMounts(m_devices);
}
