// A test plug-in: the card "EchoCard", a HostCommandPodule whose commands exercise the
// register protocol. Argument 0 selects what a start does:
//   0 echo: argument 1 := NOT argument 1; done at once
//   1 upper: the string at buffer offset argument 1, upper-cased, appended as
//     argument 2; fails with the utility's error
//   2 background: busy; a worker thread posts Message(0, channel); Completing puts
//     0xC0DE0000 | channel into argument 1 and Complete finishes with status 0
//   3 fill: appends a string of argument 1 letters "x" as argument 2
#include <cctype>
#include <string>
#include <thread>

#include "framework/Component.h"
#include "wharfile2/HostCommandPodule.h"

namespace {

class EchoCard;

class EchoCommand : public HostCommand {
public:
    explicit EchoCommand(Component* card) : m_card(card) {}
    ~EchoCommand() override
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    void Execute() override
    {
        error = 0;
        switch (arguments[0]) {
        case 0:
            arguments[1] = ~arguments[1];
            status = DONE;
            break;
        case 1: {
            const char* text = BufferAt(arguments[1]);
            if (text == nullptr) {
                status = FAILED;
                break;
            }
            std::string upper(text);
            for (char& c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            status = AppendString(2, upper.c_str()) ? DONE : FAILED;
            break;
        }
        case 2:
            status = BUSY;
            if (m_worker.joinable())
                m_worker.join();
            m_worker = std::thread([this] { m_card->PostMessageToSelf(0, channel); });
            break;
        case 3:
            status = AppendString(2, std::string(arguments[1], 'x').c_str()) ? DONE : FAILED;
            break;
        default:
            status = FAILED;
            break;
        }
    }
    void Completing() override { arguments[1] = 0xC0DE0000 | channel; }
    void Complete() override { status = DONE; }

private:
    Component* m_card;
    std::thread m_worker;
};

class EchoCard : public HostCommandPodule {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<EchoCard>, "EchoCard");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    HostCommand* CreateCommand() override { return new EchoCommand(this); }
};

const bool s_classes_made = (MakeClassRecords({&EchoCard::Class}), true);

} // namespace
