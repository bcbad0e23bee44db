/*
 * These tests drive the start-up, run control, reset, quit and close-down of one document object,
 * together with the command line parser and the model dialog it uses. Each document test makes a
 * temporary working folder with settings and model files, then calls OnNewDocument, StartMachine
 * and ResumeMachine in that order, since each step builds on the one before. Results are read from
 * outside: the captured message boxes, the console text, the files on disk and a process-wide log
 * of the calls a recording component received. That log outlives a test, so entries left by one
 * test must be dropped before the next one compares lists.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTimer>

#include "TestComponents.h"
#include "TestSupport.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/SystemClock.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CSelectModelDlg.h"
#include "winUI/CommandLine.h"
#include "winUI/ConsoleLogger.h"
#include "winUI/SystemStatus.h"
#include "winUI/UiCalls.h"

namespace {

const char* const CLOCK = "[SystemClock]\nAutoDetectProcSpeed = 0\nProcessorSpeed = 700\n\n";
// The text ends inside the [Recorder] section, so a key appended without a header, such as
// "blocking = 1", belongs to the recorder. It holds 11 lines, a number the damaged-file tests
// depend on when they expect an error at a given line.
const char* const MODEL = "[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[Arm7]\n\n"
                          "[Recorder]\nfloppy = 1\n";

std::string Settings(const std::string& model_section)
{
    return std::string(CLOCK) + model_section;
}

// Runs the test inside a temporary working folder, as the program runs in its own.
class WorkingFolder : public TempFolder {
public:
    // The base class has made the folder by the time Path() is called here, and the old folder is
    // saved before the change. The current folder belongs to the whole process, so two of these
    // objects must not overlap in different threads.
    WorkingFolder() : m_saved(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
    // This body runs before the base class destructor, so the process has left the temporary
    // folder before the base cleans up.
    ~WorkingFolder() { std::filesystem::current_path(m_saved); }
    void AddModel(const std::string& name, const std::string& text = MODEL) const
    {
        Write("Models/" + name + "/model.cfg", text);
    }
    // Creating the link does not create its parent folders, so they are made first. A second call
    // on the same folder throws, because the link already exists.
    void AddMarkerPlugin() const
    {
        std::filesystem::create_directories(Prefix() + "Plugins/Marker");
        std::filesystem::create_symlink(MARKER_PLUGIN, Prefix() + "Plugins/Marker/Marker.so");
    }

private:
    std::filesystem::path m_saved;
};

// Answers the model dialog when it appears; records whether it did and what it showed.
struct DialogScript {
    enum Action { Ok, Exit, Choose };
    explicit DialogScript(Action action, std::string choice = {}, bool show_again = true)
    {
        timer.setInterval(10);
        // The constructor's arguments are captured by value because they are gone when the timer
        // first fires; the results go through this, so the object has to stay at one address.
        QObject::connect(&timer, &QTimer::timeout, [=, this] {
            auto* dialog = qobject_cast<CSelectModelDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            shown = true;
            for (int i = 0; i < dialog->List()->count(); ++i)
                listed.push_back(dialog->List()->item(i)->text().toStdString());
            // This is read before any choice is made, so it holds what the dialog had preselected,
            // or an empty string when nothing was.
            selected = dialog->List()->currentItem() != nullptr ? dialog->List()->currentItem()->text().toStdString()
                                                                : "";
            // Leaving by Exit does not touch the selection or the check box, so the dialog is
            // rejected in the state it opened in.
            if (action == Exit) {
                dialog->reject();
                return;
            }
            if (action == Choose) {
                const auto items = dialog->List()->findItems(QString::fromStdString(choice), Qt::MatchExactly);
                // A name that is not in the list leaves the preselected item as it is.
                if (!items.isEmpty())
                    dialog->List()->setCurrentItem(items.front());
            }
            dialog->ShowAtStartup()->setChecked(show_again);
            dialog->accept();
        });
        timer.start();
    }
    QTimer timer;
    bool shown = false;
    std::vector<std::string> listed;
    std::string selected;
};

// Taking the entries also empties the log, so a list compared after an action holds just what
// happened since the last call. Calls that ignore the result are there to discard earlier entries.
std::vector<std::string> Hooks()
{
    return RecorderLog::Get().Take();
}

// A started document over a working folder with one model "Test" and a floppy image of
// an 800K disc named on the command line.
struct Running : testing::Test {
    // The settings name the model and do not force a selection, so start-up runs through without a
    // dialog. The command line is set before OnNewDocument, which reads it. The default argument
    // is needed because the test framework constructs fixtures without arguments.
    explicit Running(const std::string& command_line = "-floppy \"discs/a disc.adf\"")
    {
        Hooks();
        folder.AddModel("Test");
        folder.Write("discs/a disc.adf", std::string(819200, '\0'));
        folder.Write("CV.cfg", Settings("[Model]\nforceselect = 0\nName = \"Test\"\n"));
        doc = std::make_unique<CArchimedesDoc>(*TestManager());
        doc->SetCommandLine(command_line);
        RecorderLog::Get().query_quit_answer.store(1);
        // StartMachine is called only if OnNewDocument succeeded. The failure is added without a
        // fatal assertion, because those return from the function and cannot be used in a
        // constructor.
        if (!doc->OnNewDocument() || !doc->StartMachine())
            ADD_FAILURE() << "start-up failed";
        doc->ResetMachine();
        doc->ResumeMachine();
    }
    ~Running() override
    {
        // Some tests have already closed the document themselves, so both calls must also work
        // when the machine is gone.
        if (doc != nullptr && doc->CanCloseFrame())
            doc->OnCloseDocument();
        // The document is destroyed before the log is emptied, so entries made by its teardown do
        // not reach the next test.
        doc.reset();
        Hooks();
    }
    // Members are destroyed in reverse order, so the folder and the message box capture outlive
    // the document that uses them.
    WorkingFolder folder;
    MessageBoxCapture boxes;
    std::unique_ptr<CArchimedesDoc> doc;
};

} // namespace

TEST(CommandLine, WordsAndOptions)
{
    // A null pointer means the option must be absent, while an empty string means it must be
    // present without a value. The table shows the difference: "-model" as the last word gives an
    // empty model, but "-floppy" as the last word gives no floppy at all.
    struct Row { const char* text; std::vector<std::string> words; const char* floppy; const char* model; };
    const Row rows[] = {
        {"-floppyimage disc.adf -model RiscPC", {"-floppyimage", "disc.adf", "-model", "RiscPC"}, "disc.adf", "RiscPC"},
        {"-FLOPPY x.adf", {"-FLOPPY", "x.adf"}, "x.adf", nullptr},
        {"-Floppy \"/my discs/a b.adf\" -model", {"-Floppy", "/my discs/a b.adf", "-model"}, "/my discs/a b.adf", ""},
        {"  plain  -other word -floppy", {"plain", "-other", "word", "-floppy"}, nullptr, nullptr},
        {"\"unclosed quote here", {"unclosed quote here"}, nullptr, nullptr},
        {"1 2 3 4 5 6 7 8 9 -model A", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "-model"}, nullptr, ""},
        {"", {}, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::vector<std::string> words = SplitCommandLine(row.text);
        EXPECT_EQ(words, row.words);
        const CommandLineOptions options = ParseCommandLine(words);
        EXPECT_EQ(options.floppy.has_value(), row.floppy != nullptr);
        // The second condition keeps a failed expectation above from reading an empty optional.
        if (row.floppy != nullptr && options.floppy) {
            EXPECT_EQ(*options.floppy, row.floppy);
        }
        EXPECT_EQ(options.model.has_value(), row.model != nullptr);
        if (row.model != nullptr && options.model) {
            EXPECT_EQ(*options.model, row.model);
        }
    }
    // Joining leaves out the program name and has to keep the path with a space as one word, so
    // that splitting the result gives back the four arguments.
    const char* argv[] = {"Corvane", "-floppy", "/a b/c.adf", "-model", "RiscPC"};
    EXPECT_EQ(SplitCommandLine(JoinArguments(5, argv)),
              (std::vector<std::string>{"-floppy", "/a b/c.adf", "-model", "RiscPC"}));
}

TEST(CommandLine, PriorityTables)
{
    using P = platform::ThreadPriority;
    // Both columns come from the same function with a different fallback. Values 0 to 5 map to the
    // six priorities whatever the fallback is; 7 and -1 are out of range and return it, which is
    // Lowest for the processor and AboveNormal for the user interface.
    struct Row { int value; P processor; P ui; };
    const Row rows[] = {
        {0, P::Idle, P::Idle}, {1, P::Lowest, P::Lowest}, {2, P::BelowNormal, P::BelowNormal},
        {3, P::Normal, P::Normal}, {4, P::AboveNormal, P::AboveNormal}, {5, P::Highest, P::Highest},
        {7, P::Lowest, P::AboveNormal}, {-1, P::Lowest, P::AboveNormal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(PriorityFromSetting(row.value, P::Lowest), row.processor);
        EXPECT_EQ(PriorityFromSetting(row.value, P::AboveNormal), row.ui);
    }
}

TEST(StartUp, NoSettingsFileEndsBeforeAnyPlugIn)
{
    WorkingFolder folder;
    folder.AddModel("Test");
    folder.AddMarkerPlugin();
    MessageBoxCapture boxes;
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    EXPECT_FALSE(doc->OnNewDocument());
    EXPECT_NE(doc->ExitStatus(), 0);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to find config file\n"});
    // The plug-in is in place and loading it leaves this file behind, so its absence shows that
    // start-up ended before plug-ins were loaded.
    EXPECT_FALSE(std::filesystem::exists(folder.Prefix() + "marker-loaded"));
    EXPECT_EQ(doc->CurrentMachine(), nullptr);
}

TEST(StartUp, SettingsFileChoiceAndPlugIns)
{
    WorkingFolder folder;
    folder.AddModel("A");
    folder.AddModel("B");
    folder.AddMarkerPlugin();
    // Both settings files exist and name different models, so the model that is built tells which
    // file was read: cv_rpc.cfg is taken before CV.cfg.
    folder.Write("cv_rpc.cfg", Settings("[Model]\nforceselect = 0\nName = \"A\"\n"));
    folder.Write("CV.cfg", Settings("[Model]\nforceselect = 0\nName = \"B\"\n"));
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(doc->ModelName(), "A");
    EXPECT_STREQ(doc->CurrentMachine()->ModelName(), "A");
    EXPECT_TRUE(std::filesystem::exists(folder.Prefix() + "marker-loaded"));
    const std::string console = doc->Logger()->AllText();
    EXPECT_NE(console.find("App directory: " + folder.Path() + "\n"),
              std::string::npos);
    EXPECT_NE(console.find("Loading config from " + folder.Prefix() + "cv_rpc.cfg\n"), std::string::npos);
    EXPECT_NE(console.find("Building model A\n"), std::string::npos);
    // The version is written and the file saved once the machine has started; the other
    // file is untouched.
    EXPECT_EQ(folder.Read("cv_rpc.cfg").find("Version = 150"), std::string::npos) << "saved before the start";
    ASSERT_TRUE(doc->StartMachine());
    EXPECT_NE(folder.Read("cv_rpc.cfg").find("Version = 150"), std::string::npos);
    EXPECT_EQ(folder.Read("CV.cfg"), Settings("[Model]\nforceselect = 0\nName = \"B\"\n"));
    // The settings hold no priority keys, so these are the defaults.
    EXPECT_EQ(doc->EmulationPriority(), platform::ThreadPriority::Idle);
    EXPECT_EQ(doc->UiPriority(), platform::ThreadPriority::Normal);
    // The thread starts with the request Pause.
    EXPECT_TRUE(ProcessUntil([&] { return doc->RunState() == CArchimedesDoc::Paused; }));
    doc->OnCloseDocument();
}

// Running on would lose what the bad lines hold: start-up ends with a message naming the
// file and the first bad line, before any plug-in is loaded; the file is left as it is.
TEST(StartUp, ADamagedSettingsFileEndsStartUpAndIsLeftAsItIs)
{
    WorkingFolder folder;
    folder.AddModel("A");
    folder.AddMarkerPlugin();
    const std::string damaged = Settings("[Model]\nforceselect = 0\nName = \"A\"\n[WinUI]\nUIPriority 4\n"
                                         "ProcessorPriority = 7\nbroken = \"no close\n");
    folder.Write("cv_rpc.cfg", damaged);
    MessageBoxCapture boxes;
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    EXPECT_FALSE(doc->OnNewDocument());
    EXPECT_EQ(doc->ExitStatus(), 1);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"Settings file " + folder.Prefix() + "cv_rpc.cfg has an error at line 9\n"});
    EXPECT_EQ(folder.Read("cv_rpc.cfg"), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder.Prefix() + "marker-loaded"));
    EXPECT_EQ(doc->CurrentMachine(), nullptr);
    const std::string console = doc->Logger()->AllText();
    EXPECT_NE(console.find("missing = at line 9"), std::string::npos) << console;
}

// A model file with bad lines is not built: start-up ends with a message naming the file
// and the line.
TEST(StartUp, ADamagedModelFileIsNotBuilt)
{
    WorkingFolder folder;
    const std::string damaged = std::string(MODEL) + "[Ram]\nbase 0x200000\n";
    folder.AddModel("A", damaged);
    folder.Write("CV.cfg", Settings("[Model]\nforceselect = 0\nName = \"A\"\n"));
    const std::string settings = folder.Read("CV.cfg");
    MessageBoxCapture boxes;
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    EXPECT_FALSE(doc->OnNewDocument());
    EXPECT_EQ(doc->ExitStatus(), 1);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Model file " + folder.Prefix() +
                                                    "Models/A/model.cfg has an error at line 13\n"});
    EXPECT_EQ(doc->CurrentMachine(), nullptr);
    EXPECT_EQ(folder.Read("CV.cfg"), settings);
    EXPECT_EQ(folder.Read("Models/A/model.cfg"), damaged);
}

// A model naming classes that no loaded plug-in provides starts without those parts, and
// says so at start-up: the console's building line of each and one message box in the
// same words. A power cycle builds the model again and says it on the console only.
TEST(StartUp, ClassesTheModelNamesAndNothingProvidesAreToldOnce)
{
    WorkingFolder folder;
    folder.AddModel("A", std::string(MODEL) + "\n[NoSuchDrive]\n\n[NoSuchChip]\n");
    folder.Write("CV.cfg", Settings("[Model]\nforceselect = 0\nName = \"A\"\n"));
    MessageBoxCapture boxes;
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doc->StartMachine());
    // Both lines are searched for as one string, so they must stand next to each other on the
    // console and in the order of the model file.
    const std::string lines = "creating component NoSuchDrive: not found\ncreating component NoSuchChip: not found\n";
    EXPECT_EQ(boxes.texts, std::vector<std::string>{lines});
    const auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    std::string console = doc->Logger()->AllText();
    EXPECT_EQ(count(console, lines), 1u) << console;
    EXPECT_NE(doc->Processor(), nullptr) << "the machine runs without the missing parts";

    doc->ResetMachine();
    doc->ResumeMachine();
    doc->OnCommand(Command::PowerCycle);
    EXPECT_NE(doc->CurrentMachine(), nullptr);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{lines});
    console = doc->Logger()->AllText();
    // The console keeps its earlier text, so the line from start-up and the one from the power
    // cycle add up to two, while the box count above stays at one.
    EXPECT_EQ(count(console, lines), 2u) << console;
    if (doc->CanCloseFrame())
        doc->OnCloseDocument();
}

// Each row gives the command line and the [Model] keys, the answer to a dialog if one appears, and
// the expected outcome. Exit ends start-up with status 0, but OK with nothing selected and a named
// folder that is missing end it with status 1. A missing model on the command line is not an
// error: the row "-MODEL Gone" falls back to Beta from the settings.
TEST(StartUp, ModelChoice)
{
    struct Row {
        const char* what;
        const char* command_line;
        const char* model_section;
        DialogScript::Action action;
        const char* choice;
        bool dialog;
        bool started;
        int status;
        const char* model;
    };
    const Row rows[] = {
        {"named, no dialog", "", "forceselect = 0\nName = \"Beta\"\n", DialogScript::Ok, "", false, true, 0, "Beta"},
        {"no name: dialog", "", "forceselect = 0\nName = \"\"\n", DialogScript::Choose, "Beta", true, true, 0, "Beta"},
        {"forced: default preselected", "", "forceselect = 1\nName = \"alp\"\n", DialogScript::Ok, "", true, true, 0,
         "Alpha"},
        {"no section: dialog", "", "", DialogScript::Choose, "Alpha", true, true, 0, "Alpha"},
        {"Exit", "", "forceselect = 1\nName = \"Alpha\"\n", DialogScript::Exit, "", true, false, 0, ""},
        {"OK with nothing", "", "forceselect = 1\nName = \"zzz\"\n", DialogScript::Ok, "", true, false, 1, ""},
        {"named folder gone", "", "forceselect = 0\nName = \"Gone\"\n", DialogScript::Ok, "", false, false, 1,
         "Gone"},
        {"command line wins", "-model Alpha", "forceselect = 0\nName = \"Beta\"\n", DialogScript::Ok, "", false,
         true, 0, "Alpha"},
        {"command line model missing", "-MODEL Gone", "forceselect = 0\nName = \"Beta\"\n", DialogScript::Ok, "",
         false, true, 0, "Beta"},
        {"-model last", "-model", "forceselect = 0\nName = \"Beta\"\n", DialogScript::Ok, "", false, true, 0, "Beta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WorkingFolder folder;
        folder.AddModel("Alpha");
        folder.AddModel("Beta");
        // None of these three may be listed: a folder without model.cfg, a plain file and a hidden
        // folder. The dialog must show just Alpha and Beta.
        folder.Write("Models/NoConfig/readme.txt", "no model here");
        folder.Write("Models/AFile", "not a folder");
        folder.Write("Models/.Hidden/model.cfg", MODEL);
        folder.Write("CV.cfg", Settings(*row.model_section != '\0' ? std::string("[Model]\n") + row.model_section : ""));
        // The script clears the check box, so a row that starts with forceselect = 1 has to end
        // with 0 in the saved file.
        DialogScript script(row.action, row.choice, false);
        auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
        doc->SetCommandLine(row.command_line);
        EXPECT_EQ(doc->OnNewDocument(), row.started);
        EXPECT_EQ(script.shown, row.dialog);
        EXPECT_EQ(doc->ExitStatus(), row.status);
        EXPECT_EQ(doc->ModelName(), row.model);
        if (script.shown) {
            EXPECT_EQ(script.listed, (std::vector<std::string>{"Alpha", "Beta"}));
        }
        // This selects the rows where a dialog was accepted with a model. In the forced row the
        // file held "alp" and must now hold the full name "Alpha". The fallbacks "?" and 9 differ
        // from every expected value, so a key that was not saved fails the check.
        if (row.action == DialogScript::Choose || (row.action == DialogScript::Ok && script.shown && row.started)) {
            // The choice and the check box are saved.
            ConfigFile saved((folder.Prefix() + "CV.cfg").c_str());
            saved.Load();
            EXPECT_STREQ(saved.GetString("Model", "Name", "?"), row.model);
            EXPECT_EQ(saved.GetInt("Model", "forceselect", 9), 0);
        }
        // This also runs for rows where start-up failed, so closing must work without a started
        // machine.
        doc->OnCloseDocument();
    }
}

// The default name is matched as a prefix, ignoring case, against the sorted list, and the first
// match is selected. "a" fits A5000 and Archimedes and selects A5000; "risc" selects RiscPC ahead
// of RiscPC-SA. An empty default matches the first entry, and "x" matches nothing and leaves no
// selection.
TEST(ModelDialog, PrefixChoiceAndFilter)
{
    WorkingFolder folder;
    for (const char* name : {"RiscPC-SA", "RiscPC", "A5000", "Archimedes"})
        folder.AddModel(name);
    folder.Write("Models/Empty/other.cfg", "");
    struct Row { const char* default_name; const char* selected; };
    const Row rows[] = {{"risc", "RiscPC"}, {"a", "A5000"}, {"ARCH", "Archimedes"}, {"x", ""}, {"", "A5000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.default_name);
        CSelectModelDlg dialog;
        dialog.models_folder = folder.Prefix() + "Models/";
        dialog.default_name = row.default_name;
        // The list is filled by the time this returns, so the folder and the default name must be
        // set before it. Showing the dialog instead of executing it keeps the test from blocking.
        dialog.show();
        ASSERT_EQ(dialog.List()->count(), 4);
        EXPECT_EQ(dialog.List()->item(0)->text(), "A5000");
        const QListWidgetItem* current = dialog.List()->currentItem();
        // A list can have a current item that is not highlighted, so both are checked.
        EXPECT_EQ(current != nullptr && current->isSelected() ? current->text().toStdString() : std::string(),
                  row.selected);
        if (std::string(row.default_name) == "risc")
            Screenshot(&dialog, "select_model");
        dialog.accept();
        EXPECT_EQ(dialog.chosen_name, row.selected);
    }
    // A folder that does not exist gives an empty list, and accepting it gives an empty name.
    CSelectModelDlg none;
    none.models_folder = folder.Prefix() + "NoSuchFolder/";
    none.show();
    EXPECT_EQ(none.List()->count(), 0);
    none.accept();
    EXPECT_EQ(none.chosen_name, "");
}

TEST_F(Running, StopAfterTheThreadRestsStartBeforeItIsReleased)
{
    // These entries come from the fixture's start-up. The floppy image goes in after Connect and
    // before the first Reset, and Start comes last, from the resume.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Initialise@Rest", "Connect@Rest",
                                                 "ChangeImage(discs/a disc.adf)", "Reset@Rest", "PostReset@Rest",
                                                 "Start@Rest"}));
    EXPECT_TRUE(doc->IsMachineRunning());
    doc->PauseMachine();
    doc->PauseMachine();  // already paused: no second Stop
    EXPECT_EQ(Hooks(), std::vector<std::string>{"Stop@Rest"});
    doc->ResumeMachine();
    doc->ResumeMachine();  // already running: no second Start
    EXPECT_EQ(Hooks(), std::vector<std::string>{"Start@Rest"});
    EXPECT_TRUE(doc->IsMachineRunning());
    // The processor really runs: the clock counts its instructions.
    EXPECT_TRUE(ProcessUntil([&] { return doc->Clock()->ExecutedCount().load() != 0; }));
}

TEST_F(Running, ResetCommandsKeepTheirOrderAndReinsertTheFloppy)
{
    // The start-up entries are dropped so the lists below hold only the commands. Each command
    // goes further than the last: a hard reset keeps the components connected, a machine reset
    // disconnects and initialises them again, and a power cycle also destroys them and builds new
    // ones. The last two have to insert the floppy again, while the hard reset does not.
    Hooks();
    doc->OnCommand(Command::HardReset);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "Reset@Rest", "PostReset@Rest", "Start@Rest"}));
    bool redrawn = false;
    QObject::connect(doc.get(), &CArchimedesDoc::RedrawViews, [&] { redrawn = true; });
    doc->OnCommand(Command::ResetMachine);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "Disconnect@Rest", "Finalise@Rest",
                                                 "Initialise@Rest", "Connect@Rest",
                                                 "ChangeImage(discs/a disc.adf)", "Reset@Rest", "PostReset@Rest",
                                                 "Start@Rest"}));
    EXPECT_TRUE(redrawn);
    doc->OnCommand(Command::PowerCycle);
    // Destroy comes before the new Initialise, so the old machine is gone before the new one is
    // set up.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "Disconnect@Rest", "Finalise@Rest", "Destroy",
                                                 "Initialise@Rest", "Connect@Rest",
                                                 "ChangeImage(discs/a disc.adf)", "Reset@Rest", "PostReset@Rest",
                                                 "Start@Rest"}));
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Running, PowerCycleWithTheModelFolderGone)
{
    std::filesystem::remove_all(folder.Prefix() + "Models/Test");
    Hooks();
    doc->OnCommand(Command::PowerCycle);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Model failed to run, choose another."});
    // The old machine is torn down in full even though no new one can be built, which leaves the
    // document without a machine.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "Disconnect@Rest", "Finalise@Rest", "Destroy"}));
    EXPECT_EQ(doc->CurrentMachine(), nullptr);
    EXPECT_EQ(doc->Processor(), nullptr);
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    // Without a machine: resume does nothing, resets only pause, a second power cycle and
    // the quit query tear down without broadcasts.
    doc->ResumeMachine();
    doc->OnCommand(Command::HardReset);
    doc->OnCommand(Command::ResetMachine);
    doc->OnCommand(Command::PowerCycle);
    // The second box comes from the second power cycle; the resume and the two resets show none.
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    EXPECT_TRUE(doc->CanCloseFrame());
    EXPECT_EQ(Hooks(), std::vector<std::string>{});
}

TEST_F(Running, PowerCycleWithADamagedModelFile)
{
    // This replaces the fixture's model file after the machine has started, so the error is first
    // met when the power cycle reads the file again.
    folder.AddModel("Test", std::string(MODEL) + "[Ram]\nbase 0x200000\n");
    Hooks();
    doc->OnCommand(Command::PowerCycle);
    // The box has the general text here, unlike at start-up; the file name and the line number go
    // to the console only.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Model failed to run, choose another."});
    EXPECT_EQ(doc->CurrentMachine(), nullptr);
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    const std::string console = doc->Logger()->AllText();
    EXPECT_NE(console.find("Model file " + folder.Prefix() + "Models/Test/model.cfg has an error at line 13\n"),
              std::string::npos)
        << console;
}

TEST_F(Running, QuitQueryCancelResumesOkTearsDown)
{
    RecorderLog::Get().query_quit_answer.store(0);
    // The one scripted answer is used up by the first query, so the second one gets OK.
    boxes.answers = {platform::MessageBoxResult::Cancel};
    Hooks();
    EXPECT_FALSE(doc->CanCloseFrame());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Do you really want to quit?"});
    // The machine is paused before the question is asked, so a cancelled quit has to start it
    // again.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "QueryQuit@Rest", "Start@Rest"}));
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_TRUE(doc->CanCloseFrame());  // OK this time
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "QueryQuit@Rest", "Disconnect@Rest",
                                                 "Finalise@Rest"}));
    // Asked again (a second close): the torn-down machine is not asked or torn down again.
    EXPECT_TRUE(doc->CanCloseFrame());
    EXPECT_EQ(Hooks(), std::vector<std::string>{});
    RecorderLog::Get().query_quit_answer.store(1);
    doc->OnCloseDocument();
    // Disconnect and Finalise already ran when the quit was accepted, so closing has only the
    // destruction left to do.
    EXPECT_EQ(Hooks(), std::vector<std::string>{"Destroy"});
}

// Closing without the quit query must do the whole teardown itself. With the answer 0 a query
// would bring up the question box, so the empty box list and the missing QueryQuit entry show that
// nobody was asked.
TEST_F(Running, HostShutDownFinalisesTheRunningMachineWithoutAsking)
{
    RecorderLog::Get().query_quit_answer.store(0);
    Hooks();
    doc->OnCloseDocument();
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"Stop@Rest", "Disconnect@Rest", "Finalise@Rest", "Destroy"}));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(doc->Status()->Window()->RefreshTimerRunning());
}

TEST(RunControl, APauseRunsTheBlockingCallTheEmulationThreadIsMaking)
{
    WorkingFolder folder;
    // The added key lands in the [Recorder] section that ends the model text.
    folder.AddModel("Test", std::string(MODEL) + "blocking = 1\n");
    folder.Write("CV.cfg", Settings("[Model]\nforceselect = 0\nName = \"Test\"\n"));
    RecorderLog& log = RecorderLog::Get();
    // The log is shared by the whole process, so both values are reset before the emulation thread
    // can change them.
    log.call_queued.store(false);
    log.calls_done.store(0);
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doc->StartMachine());
    doc->ResumeMachine();
    // The emulation thread now waits inside its call; this thread has not run its event
    // loop since, so only the pause's own wait can serve it.
    while (!log.call_queued.load())
        std::this_thread::yield();
    // The emulation thread waits for this thread to run its call while this thread waits for it to
    // rest. A pause that only waited would never return, so it has to serve the call during its
    // wait.
    doc->PauseMachine();
    EXPECT_EQ(log.calls_done.load(), 1);
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    doc->OnCloseDocument();
    doc.reset();
    Hooks();
}

TEST(RunControl, SignalFromAnotherThreadIsServedByTheEventLoop)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        // Send blocks the calling thread until the other side has run the function, and hands back
        // its result.
        const intptr_t answer = UiCalls::Instance().Send([] { return intptr_t{42}; });
        done.store(answer == 42);
    });
    // The events must be processed before the join. Joining first would block this thread, the
    // call would never be served and neither thread could go on.
    EXPECT_TRUE(ProcessUntil([&] { return done.load(); }));
    other.join();
}
