/*
 * Lets the user pick a model folder by name and, in a separate dialog, shows the release notes.
 * The caller sets the model dialog's public fields first; each showing rereads the folder and
 * preselects a row, and accept writes the choice and the check box back. Leaving with "Exit" keeps
 * those two results as they were, but a new default name is stored as soon as its button is
 * clicked, however the dialog ends. The release dialog's only result follows its check box
 * directly.
 */
#include "winUI/CSelectModelDlg.h"

#include <filesystem>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CSelectModelDlg::CSelectModelDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Select Model");
    setObjectName("SelectModel");
    m_list = new QListWidget(this);
    m_list->setObjectName("Models");
    // Sorting makes the order independent of how the file system lists folders, and Fill relies on
    // it to pick its first match.
    m_list->setSortingEnabled(true);
    m_show = new QCheckBox("Show this window at startup", this);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("Ok");
    ok->setDefault(true);
    auto* set_default = new QPushButton("Set as Default", this);
    set_default->setObjectName("SetAsDefault");
    auto* exit = new QPushButton("Exit", this);
    exit->setObjectName("Exit");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(set_default);
    buttons->addWidget(exit);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_show);
    resize(320, 220);

    connect(ok, &QPushButton::clicked, this, &CSelectModelDlg::accept);
    connect(exit, &QPushButton::clicked, this, &CSelectModelDlg::reject);
    connect(set_default, &QPushButton::clicked, this, [this] {
        // A row can be current without being selected, so both are tested. The dialog stays open,
        // and only the field changes; nothing is saved here.
        if (QListWidgetItem* item = m_list->currentItem(); item != nullptr && item->isSelected())
            default_name = item->text().toStdString();
    });
    // Runs the same accept as the "Ok" button, so a double click also fills in the results.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        if (m_list->currentItem() != nullptr)
            accept();
    });
}

void CSelectModelDlg::showEvent(QShowEvent* event)
{
    // Done at each showing, so folders added or removed since the last one are noticed.
    Fill();
    QDialog::showEvent(event);
}

void CSelectModelDlg::Fill()
{
    // Without this, a second showing would list each model twice.
    m_list->clear();
    m_show->setChecked(show_at_startup != 0);
    std::error_code error;
    const std::filesystem::path folder(models_folder);
    // With an error code, a missing folder answers false instead of throwing, and the list stays
    // empty.
    if (std::filesystem::is_directory(folder, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code ignored;
            // A plain file, or a folder without "model.cfg", is left out. An entry that cannot be
            // examined counts as not matching.
            if (entry.is_directory(ignored) && std::filesystem::is_regular_file(entry.path() / "model.cfg", ignored))
                m_list->addItem(QString::fromStdString(name));
        }
    }
    // The first item, in sorted order, that begins with the default name.
    const QString prefix = QString::fromStdString(default_name);
    // With the default "a3" and the folders "A310" and "A3000", "A3000" sorts first and is
    // selected. An empty default matches the first row. If nothing matches, no row is selected
    // here.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) {
            m_list->setCurrentRow(i);
            break;
        }
}

void CSelectModelDlg::accept()
{
    QListWidgetItem* item = m_list->currentItem();
    // An empty name tells the caller that nothing was selected; the dialog still ends as accepted.
    chosen_name = item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
    show_at_startup = m_show->isChecked() ? 1 : 0;
    // Comes after the fields are set, because it ends the dialog and the caller may read them
    // straight away.
    QDialog::accept();
}

CReleaseInfoDlg::CReleaseInfoDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("ReleaseInfo");
    setWindowTitle(" ");
    auto* title = new QLabel("Release Information", this);
    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(ReleaseText());
    auto* again = new QCheckBox("Show this window again", this);
    // Matches the field's initial 1, so the two agree even if the box is never touched.
    again->setChecked(true);
    auto* go = new QPushButton("Go for it", this);
    auto* no = new QPushButton("It's not for me", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(again, 1);
    buttons->addWidget(go);
    buttons->addWidget(no);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text, 1);
    layout->addLayout(buttons);
    resize(420, 300);
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    // Stored on each change rather than on acceptance, so the choice also counts after "It's not
    // for me".
    connect(again, &QCheckBox::toggled, this, [this](bool on) { show_again = on ? 1 : 0; });
}

// The build date is the day this source was compiled, so it stays the same until the source is
// compiled again.
QString CReleaseInfoDlg::ReleaseText()
{
    return QStringLiteral(
        "Corvane 1.6\n"
        "Built " __DATE__ "\n"
        "\n"
        "Changes in this release:\n"
        "- Runs on 64-bit Linux with a Qt desktop front end.\n"
        "- Interpreted ARM2, ARM3, ARM7 and StrongARM processors.\n"
        "- A failed start-up ends with a non-zero status and the console text on standard error.\n"
        "- A settings file with errors is never written over.\n"
        "- The console log path may be of any length.\n");
}
