// The console. Writers on any thread only copy into memory under a short lock; the
// window's timer moves the new text into the edit control on the user-interface thread.
//
// Checks and limits: the ring's stop test measures the distance to the
// unshown text around the wrap (a bare "write position = shown position - 4" never
// matched while the shown position was below 4, so the writer could run over unshown
// text); the log path has no length limit; the window is made on the user-interface
// thread with the logger; the logger outlives the window, so late text from plug-ins
// goes to standard error instead of to a freed object.
#include "winUI/ConsoleLogger.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

std::atomic<ConsoleLogger*> s_logger{nullptr};

// The distance from a ring position forward to another, the ring being RING_WRAP + 1
// positions long.
constexpr int RING_LENGTH = CConsoleDlg::RING_WRAP + 1;

// "Www Mmm dd hh:mm:ss yyyy" in the C library's fixed English form, whatever the
// locale says.
std::string TimeText()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
    return text;
}

} // namespace

CConsoleDlg::CConsoleDlg() : QDialog(nullptr)
{
    setWindowTitle("Console");
    setObjectName("Console");
    m_ring[0] = '\0';
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    resize(480, 320);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CConsoleDlg::Refresh);
    m_timer->start(m_interval);
}

CConsoleDlg::~CConsoleDlg()
{
    CloseLog();
}

void CConsoleDlg::OpenLog(const std::string& path)
{
    m_lock.Lock();
    if (m_log != nullptr) {
        std::fclose(m_log);
        m_log = nullptr;
    }
    if (!path.empty()) {
        m_log = std::fopen(path.c_str(), "wb");
        if (m_log != nullptr)
            std::fprintf(m_log, "Console opened at %s\n", TimeText().c_str());
    }
    m_lock.Unlock();
}

void CConsoleDlg::CloseLog()
{
    m_lock.Lock();
    if (m_log != nullptr) {
        std::fprintf(m_log, "Console closed at %s\n", TimeText().c_str());
        std::fclose(m_log);
        m_log = nullptr;
    }
    m_lock.Unlock();
    m_timer->stop();
}

bool CConsoleDlg::LogOpen()
{
    m_lock.Lock();
    const bool open = m_log != nullptr;
    m_lock.Unlock();
    return open;
}

void CConsoleDlg::AppendText(const char* text)
{
    Append(text, std::strlen(text));
}

void CConsoleDlg::AppendChars(const char* text, size_t count)
{
    Append(text, count);
}

void CConsoleDlg::Store(char c)
{
    if (m_full)
        return;
    if (m_write > RING_WRAP) {
        m_ring[m_write] = '\0';
        m_write = 0;
    }
    // Four characters short of the unshown text the copy stops: the window loses the
    // rest, the log does not.
    if ((m_shown - m_write + 2 * RING_LENGTH) % RING_LENGTH == 4) {
        m_full = true;
        return;
    }
    m_ring[m_write++] = c;
}

void CConsoleDlg::Append(const char* text, size_t count)
{
    m_lock.Lock();
    if (m_log != nullptr)
        std::fwrite(text, 1, count, m_log);
    for (size_t i = 0; i < count && !m_full; ++i) {
        if (text[i] == '\n')
            Store('\r');
        Store(text[i]);
    }
    m_ring[m_write] = '\0';
    m_dirty = true;
    m_lock.Unlock();
}

void CConsoleDlg::Refresh()
{
    m_lock.Lock();
    if (m_dirty) {
        if (m_edit->document()->characterCount() >= EDIT_LIMIT) {
            QTextCursor cursor(m_edit->document());
            cursor.setPosition(0);
            cursor.setPosition(EDIT_TRIM, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        std::string text = m_shown > m_write ? std::string(m_ring + m_shown) + std::string(m_ring, m_write)
                                             : std::string(m_ring + m_shown, m_write - m_shown);
        // The ring keeps CR LF pairs; the edit control takes plain line feeds.
        std::string plain;
        plain.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                plain += text[i];
        m_edit->moveCursor(QTextCursor::End);
        m_edit->insertPlainText(QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())));
        m_edit->ensureCursorVisible();
        m_shown = m_write;
        m_full = false;
        m_dirty = false;
        if (m_log != nullptr)
            std::fflush(m_log);
    }
    m_lock.Unlock();
}

std::string CConsoleDlg::PendingText()
{
    m_lock.Lock();
    std::string text = m_shown > m_write ? std::string(m_ring + m_shown) + std::string(m_ring, m_write)
                                         : std::string(m_ring + m_shown, m_write - m_shown);
    m_lock.Unlock();
    return text;
}

void CConsoleDlg::SetInterval(int ms)
{
    m_interval = ms;
    if (m_timer->isActive())
        m_timer->start(ms);
    else
        m_timer->setInterval(ms);
}

ConsoleLogger::ConsoleLogger()
{
    m_window.store(new CConsoleDlg);
    s_logger.store(this);
}

ConsoleLogger::~ConsoleLogger()
{
    ConsoleLogger* self = this;
    s_logger.compare_exchange_strong(self, nullptr);
    CloseWindow();
}

ConsoleLogger* ConsoleLogger::Instance()
{
    return s_logger.load();
}

void ConsoleLogger::Write(const char* text)
{
    std::shared_lock hold(m_window_lock);
    CConsoleDlg* window = m_window.load();
    if (window == nullptr) {
        std::fputs(text, stderr);
        return;
    }
    if (!m_timestamps.load()) {
        window->AppendText(text);
        return;
    }
    // One stamp for the whole call.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld:%03d ", static_cast<long long>(ms / 1000), static_cast<int>(ms % 1000));
    const char* rest = text;
    for (;;) {
        if (m_line_start.load())
            window->AppendText(stamp);
        const char* line_feed = std::strchr(rest, '\n');
        if (line_feed == nullptr) {
            window->AppendText(rest);
            m_line_start.store(false);
            return;
        }
        window->AppendChars(rest, static_cast<size_t>(line_feed - rest) + 1);
        m_line_start.store(true);
        rest = line_feed + 1;
        if (*rest == '\0')
            return;
    }
}

void ConsoleLogger::SetLogFile(const char* path)
{
    m_log_path = path != nullptr ? path : "";
    if (CConsoleDlg* window = m_window.load())
        window->OpenLog(m_log_path);
}

void ConsoleLogger::SetUpdateTime(int ms)
{
    m_interval = ms;
    if (CConsoleDlg* window = m_window.load())
        window->SetInterval(ms);
}

void ConsoleLogger::Show()
{
    if (CConsoleDlg* window = m_window.load()) {
        window->show();
        window->raise();
    }
}

void ConsoleLogger::CloseWindow()
{
    CConsoleDlg* window = nullptr;
    {
        std::unique_lock hold(m_window_lock);
        window = m_window.exchange(nullptr);
    }
    if (window == nullptr)
        return;
    window->CloseLog();
    delete window;
}

std::string ConsoleLogger::AllText()
{
    CConsoleDlg* window = m_window.load();
    if (window == nullptr)
        return {};
    std::string text = window->Edit()->toPlainText().toStdString();
    const std::string pending = window->PendingText();
    for (size_t i = 0; i < pending.size(); ++i)
        if (!(pending[i] == '\r' && i + 1 < pending.size() && pending[i + 1] == '\n'))
            text += pending[i];
    return text;
}
