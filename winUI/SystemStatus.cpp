// The statistics registry with its window. The window's rows carry their entries;
// entries belong to the registry and die at each Finalise, which Deactivate (timer
// stopped) precedes and Activate (window emptied) follows.
#include "winUI/SystemStatus.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

// Keeps the user's picked statistics names and shows a row for each one that is currently
// registered. The dialog's buttons pass the combo box text to the registry, which looks up the
// entry, updates its watch list and tells the dialog to add or remove a row. Rows hold bare entry
// pointers that the one-second timer reads through, so the timer must stop and the rows must go
// before the entries do. The name list holds strings, so it survives that and lets Activate
// rebuild the rows.
CSystemStatusDlg::CSystemStatusDlg(SystemStatus* owner) : QDialog(nullptr), m_owner(owner)
{
    setWindowTitle("System Status");
    setObjectName("SystemStatus");
    setMinimumSize(100, 100);
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);

    m_names = new QComboBox(this);
    m_names->setObjectName("Names");
    m_names->setFont(font);
    m_names->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* add = new QPushButton("Add", this);
    add->setObjectName("Add");
    auto* remove = new QPushButton("Remove", this);
    remove->setObjectName("Remove");
    m_rows = new QTreeWidget(this);
    m_rows->setObjectName("Rows");
    m_rows->setFont(font);
    m_rows->setRootIsDecorated(false);
    m_rows->setColumnCount(2);
    m_rows->setHeaderLabels({"Variable", "Value"});
    m_rows->setColumnWidth(0, 120);
    m_rows->setColumnWidth(1, 80);

    auto* top = new QHBoxLayout;
    top->addWidget(m_names, 1);
    top->addWidget(add);
    top->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_rows, 1);
    resize(300, 240);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CSystemStatusDlg::RefreshValues);
    connect(add, &QPushButton::clicked, this, &CSystemStatusDlg::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CSystemStatusDlg::OnRemove);
}

void CSystemStatusDlg::AddRow(WatchEntry* entry)
{
    auto* item = new QTreeWidgetItem(m_rows);
    item->setText(0, QString::fromUtf8(entry->FullName()));
    // The row borrows the entry: the pointer travels as void* in the item's user data, and
    // deleting the item leaves the entry alone.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(entry)));
}

void CSystemStatusDlg::RemoveRow(WatchEntry* entry)
{
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(i);
        if (item->data(0, Qt::UserRole).value<void*>() == entry) {
            // Deleting an item also takes it out of the tree, shifting later indexes, so the loop
            // ends here; a second row for the same entry stays.
            delete item;
            return;
        }
    }
}

void CSystemStatusDlg::Clear()
{
    m_rows->clear();
    m_names->clear();
}

void CSystemStatusDlg::AddName(const char* full_name)
{
    // The list is kept sorted, as a sorted drop-down list is.
    const QString name = QString::fromUtf8(full_name);
    int at = 0;
    // Stops at the first name that sorts after the new one, so equal names go behind: with "Cpu"
    // and "mips" listed, "Fps" passes "Cpu" and lands at 1.
    while (at < m_names->count() && QString::compare(m_names->itemText(at), name, Qt::CaseInsensitive) <= 0)
        ++at;
    m_names->insertItem(at, name);
}

void CSystemStatusDlg::StartRefreshTimer()
{
    // Starting a running QTimer would restart its interval, so a repeated call leaves the current
    // countdown alone.
    if (!m_timer->isActive())
        m_timer->start();
}

void CSystemStatusDlg::StopRefreshTimer()
{
    m_timer->stop();
}

bool CSystemStatusDlg::RefreshTimerRunning() const
{
    return m_timer->isActive();
}

void CSystemStatusDlg::RefreshValues()
{
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_rows->topLevelItem(i);
        auto* entry = static_cast<WatchEntry*>(item->data(0, Qt::UserRole).value<void*>());
        item->setText(1, QString::fromUtf8(entry->FormatValue()));
    }
    m_rows->viewport()->update();
}

void CSystemStatusDlg::OnAdd()
{
    m_owner->SelectWatch(m_names->currentText().toUtf8().constData());
}

void CSystemStatusDlg::OnRemove()
{
    m_owner->DeselectWatch(m_names->currentText().toUtf8().constData());
}

SystemStatus::SystemStatus() : m_window(new CSystemStatusDlg(this))
{
    WatchRegistry::SetInstance(this);
}

SystemStatus::~SystemStatus()
{
    m_window->StopRefreshTimer();
    // The dialog has no Qt parent to delete it, so it is deleted here, along with its child
    // widgets and timer.
    delete m_window;
}

int SystemStatus::Finalise()
{
    m_window->StopRefreshTimer();
    // Must come before the base call, while the entries behind the row pointers still exist.
    m_window->Rows()->clear();
    return WatchRegistry::Finalise();
}

void SystemStatus::SelectWatch(const char* full_name)
{
    WatchEntry* entry = FindEntry(full_name);
    if (entry == nullptr)
        return;
    m_watch_list.emplace_back(full_name);
    m_window->AddRow(entry);
}

void SystemStatus::DeselectWatch(const char* full_name)
{
    WatchEntry* entry = FindEntry(full_name);
    if (entry == nullptr)
        return;
    // Compares text, since each element is a std::string.
    auto found = std::find(m_watch_list.begin(), m_watch_list.end(), full_name);
    if (found == m_watch_list.end())
        return;
    m_watch_list.erase(found);
    m_window->RemoveRow(entry);
}

void SystemStatus::Show()
{
    m_window->show();
    m_window->raise();
}

void SystemStatus::Activate()
{
    m_active = true;
    m_window->Clear();
    for (int i = 0; i < Count(); ++i)
        m_window->AddName(At(i)->FullName());
    // Duplicates each get a row: with "A", "A", "B" picked and only "A" registered, two rows
    // appear and "B" stays listed for a later call.
    for (const std::string& name : m_watch_list)
        if (WatchEntry* entry = FindEntry(name.c_str()))
            m_window->AddRow(entry);
    m_window->StartRefreshTimer();
}

void SystemStatus::Deactivate()
{
    m_active = false;
    m_window->StopRefreshTimer();
}
