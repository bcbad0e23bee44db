/*
 * Checks ROM containers at two levels: first RomImage on its own, then a Rom component loaded by a
 * whole machine out of temporary model and application folders. Most tests take one path: Pattern
 * makes a repeatable image, Container packs it, WriteFile puts it on disk, and the decoded or
 * loaded bytes are compared with the image. A container ends in a four-byte length word, which
 * some tests overwrite to forge a limit. Decoded images come back padded with zeros to a power of
 * two of at least 4096 bytes, so sizes are compared with the padded length. The last tests run the
 * romconv program through the shell.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BusHarness.h"
#include "framework/PhysicalBus.h"
#include "framework/Rom.h"
#include "framework/RomImage.h"
#include "platform/LowArena.h"

namespace {

// The same length and seed give the same bytes, so a test can build an image again instead of
// storing it. Blocks of 64 bytes take turns: offsets 0 to 63 hold the top byte of the generator,
// offsets 64 to 127 hold their own offset, and so on. The generator steps on each byte, used or
// not.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // Half the bytes repeat, so the stream is neither trivial nor incompressible.
        bytes[i] = (i & 64) != 0 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion needs a function that returns
// void. After a failed Encode the test goes on with whatever the container holds.
std::vector<uint8_t> Container(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> container;
    EXPECT_TRUE(RomImage::Encode(image.data(), image.size(), container));
    return container;
}

// A null pointer with length 0 is how the tests make an empty file. A file already there is
// replaced, since an output stream truncates by default.
void WriteFile(const std::string& path, const uint8_t* bytes, size_t length)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

// Overwrites the last four bytes, low byte first: 0x2FFF is stored as FF 2F 00 00. The container
// must hold at least four bytes, or the index runs below zero.
void SetLengthWord(std::vector<uint8_t>& container, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        container[container.size() - 4 + i] = static_cast<uint8_t>(length >> (8 * i));
}

// Owns the image that Decode hands out and gives it back through RomImage::Free, also when a
// failed ASSERT leaves the test early. Where Decode refuses, image is null and Free is called with
// that null.
struct Decoded {
    uint8_t* image = nullptr;
    uint32_t length = 0;
    ~Decoded() { RomImage::Free(image); }
};

// A machine with a bus and one Rom whose "filename" is given; the model folder and the
// application folder are temporary folders.
class RomFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(model.Path().empty());
        ASSERT_FALSE(app.Path().empty());
        machine.machine->SetModelFolder(model.Prefix().c_str());
        machine.manager.SetAppFolder(app.Prefix().c_str());
        machine.settings.SetInt("PhysicalBus", "width", 26, 0);
        machine.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
    }

    // A null name leaves the setting out altogether, which is a case of its own for the Rom. Call
    // this before Load, which initialises the machine.
    Rom* AddRom(const char* filename)
    {
        if (filename != nullptr)
            machine.settings.SetString("Rom", "filename", filename, 0);
        return machine.Add(static_cast<Rom*>(MakeComponent<Rom>()));
    }

    // Initialises the machine; the Rom's image when it stayed listed, else empty.
    std::vector<uint8_t> Load(Rom* rom)
    {
        machine.Initialise();
        // Ask this before touching the pointer: a component whose Initialise fails is destroyed by
        // the machine, so an unlisted rom may already be gone.
        if (!machine.Listed(rom))
            return {};
        // A copy, so the result can still be compared after the Rom has freed its own image.
        return std::vector<uint8_t>(rom->Image(), rom->Image() + rom->ImageSize());
    }

    BusMachine machine;
    TempFolder model;
    TempFolder app;
};

} // namespace

// Walks up from 4093 bytes until the packed stream and the image have each shown all four
// remainders modulo 4. The image gets there within four lengths; the stream's length depends on
// the packing, so the loop may go on for longer, up to 4159.
TEST(RomImage, ContainerRoundTripsForEveryStreamAndImageTail)
{
    std::set<size_t> stream_tails;
    std::set<size_t> image_tails;
    for (size_t length = 4093; length < 4160 && (stream_tails.size() < 4 || image_tails.size() < 4); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> image = Pattern(length, static_cast<uint32_t>(length));
        std::vector<uint8_t> container = Container(image);
        // The length word is taken off first, as only the stream in front of it counts here.
        stream_tails.insert((container.size() - 4) % 4);
        image_tails.insert(length % 4);
        Decoded d;
        d.image = RomImage::Decode(container, &d.length);
        ASSERT_NE(d.image, nullptr);
        // 4096 bytes fit their size exactly, while 4097 already need the next power of two, 8192.
        EXPECT_EQ(d.length, length <= 4096 ? 4096u : 8192u);
        EXPECT_EQ(std::memcmp(d.image, image.data(), length), 0);
        for (uint32_t i = static_cast<uint32_t>(length); i < d.length; ++i)
            ASSERT_EQ(d.image[i], 0) << i;
        EXPECT_TRUE(platform::InLowArena(d.image, d.length));
    }
    // The loop also ends when it runs out of lengths, so these two checks prove that every
    // remainder was really met.
    EXPECT_EQ(stream_tails.size(), 4u);
    EXPECT_EQ(image_tails.size(), 4u);
}

// Up to three bytes cannot hold a length word, and four hold nothing else: there is no stream in
// front of it.
TEST(RomImage, ShortContainersAreRefused)
{
    for (size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> container(n, 0);
        Decoded d;
        d.image = RomImage::Decode(container, &d.length);
        EXPECT_EQ(d.image, nullptr);
        EXPECT_EQ(d.length, 0u);
    }
}

// The length word is an upper limit for the decoder, not the size of the result. A 0x1000-byte
// image whose word claims MAX_LENGTH still decodes to 0x1000 bytes; one more than MAX_LENGTH is
// refused, although the stream itself is sound.
TEST(RomImage, LengthWordUpToSixteenMegabytesIsAccepted)
{
    std::vector<uint8_t> image = Pattern(0x1000, 1);
    std::vector<uint8_t> container = Container(image);
    std::vector<uint8_t> copy = container;
    SetLengthWord(copy, RomImage::MAX_LENGTH);
    Decoded accepted;
    accepted.image = RomImage::Decode(copy, &accepted.length);
    ASSERT_NE(accepted.image, nullptr);
    EXPECT_EQ(accepted.length, 0x1000u);  // what the stream produced, not the room
    EXPECT_EQ(std::memcmp(accepted.image, image.data(), image.size()), 0);

    copy = container;
    SetLengthWord(copy, RomImage::MAX_LENGTH + 1);
    Decoded refused;
    refused.image = RomImage::Decode(copy, &refused.length);
    EXPECT_EQ(refused.image, nullptr);
}

TEST(RomImage, SixteenMegabyteImageRoundTrips)
{
    std::vector<uint8_t> image(RomImage::MAX_LENGTH, 0);
    // Marks each 4096-byte page with the low byte of its number, so page 5 starts with 5 and a
    // page put in the wrong place shows up in the comparison.
    for (size_t i = 0; i < image.size(); i += 4096)
        image[i] = static_cast<uint8_t>(i >> 12);
    std::vector<uint8_t> container = Container(image);
    Decoded d;
    d.image = RomImage::Decode(container, &d.length);
    ASSERT_NE(d.image, nullptr);
    EXPECT_EQ(d.length, RomImage::MAX_LENGTH);
    EXPECT_EQ(std::memcmp(d.image, image.data(), image.size()), 0);
    std::vector<uint8_t> too_big;
    // One byte above the limit is refused when packing as well, so Encode does not produce an
    // image that Decode would turn down for its size.
    image.push_back(0);
    EXPECT_FALSE(RomImage::Encode(image.data(), image.size(), too_big));
}

TEST(RomImage, DamagedStreamsAreRefused)
{
    std::vector<uint8_t> image = Pattern(0x3000, 2);
    const std::vector<uint8_t> good = Container(image);
    struct Row { const char* what; std::vector<uint8_t> container; };
    std::vector<Row> rows;
    rows.push_back({"flipped byte", good});
    rows.back().container[good.size() / 2] ^= 0x5A;
    // Keeps the first half of the container and puts the old length word back at the end, so that
    // the cut stream is the one thing wrong with it.
    rows.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    rows.back().container.insert(rows.back().container.end(), good.end() - 4, good.end());
    rows.push_back({"longer than its length word", good});
    // The stream yields 0x3000 bytes, one more than this word allows.
    SetLengthWord(rows.back().container, 0x2FFF);
    rows.push_back({"no stream", std::vector<uint8_t>(good.end() - 4, good.end())});
    // Encode accepts an empty image, as Container expects success here; it is Decode that refuses
    // the result.
    rows.push_back({"inflates to nothing", Container(std::vector<uint8_t>())});
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        Decoded d;
        d.image = RomImage::Decode(row.container, &d.length);
        EXPECT_EQ(d.image, nullptr);
    }
}

// The rows cover each case of the rounding: 3 MiB grows to 4 MiB, 2 MiB is a power of two and
// stays, 100 is lifted to the minimum of 4096, and 0x1001 goes up to 0x2000.
TEST(RomImage, ImagesArePaddedToAPowerOfTwo)
{
    struct Row { size_t length; uint32_t padded; };
    for (Row row : {Row{3u << 20, 4u << 20}, Row{2u << 20, 2u << 20}, Row{100, 4096}, Row{0x1001, 0x2000}}) {
        SCOPED_TRACE(row.length);
        std::vector<uint8_t> image = Pattern(row.length, 3);
        std::vector<uint8_t> container = Container(image);
        Decoded d;
        d.image = RomImage::Decode(container, &d.length);
        ASSERT_NE(d.image, nullptr);
        EXPECT_EQ(d.length, row.padded);
        EXPECT_EQ(std::memcmp(d.image, image.data(), row.length), 0);
        // Collected into one flag, so that bad padding gives one failure instead of up to a
        // million.
        bool zero = true;
        for (uint32_t i = static_cast<uint32_t>(row.length); i < d.length; ++i)
            zero = zero && d.image[i] == 0;
        EXPECT_TRUE(zero);
    }
}

TEST(RomImage, FolderListsUpToTenNamesInCaseInsensitiveOrder)
{
    TempFolder folder;
    const std::string roms = folder.Path() + "/roms";
    std::filesystem::create_directory(roms);
    for (const char* name : {"b.rom", "A.rom", ".hidden"})
        WriteFile(roms + "/" + name, std::vector<uint8_t>{1});
    const std::string prefix = folder.Prefix();
    // The list of locations ends with a null pointer. The first one does not exist and has to be
    // passed over without ending the search.
    const char* search[] = {"/nonexistent-corvane/", prefix.c_str(), nullptr};
    std::vector<std::string> files;
    ASSERT_TRUE(RomImage::FindFiles(search, "roms", files));
    EXPECT_EQ(files, (std::vector<std::string>{roms + "/A.rom", roms + "/b.rom"}));

    const std::string many = folder.Path() + "/many";
    std::filesystem::create_directory(many);
    for (int i = 0; i < 12; ++i) {
        char name[16];
        // Gives p00, P01, p02 and so on up to P11. Plain byte order would put all the capital
        // names first; order without regard to case follows the numbers.
        std::snprintf(name, sizeof name, "%c%02d", i % 2 == 0 ? 'p' : 'P', i);
        WriteFile(many + "/" + name, std::vector<uint8_t>{static_cast<uint8_t>(i)});
    }
    ASSERT_TRUE(RomImage::FindFiles(search, "many", files));
    // Twelve files are there and ten are listed. The same vector served the search before, so this
    // also shows that old results are dropped.
    ASSERT_EQ(files.size(), 10u);
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_LT(strcasecmp(files[i - 1].c_str(), files[i].c_str()), 0) << files[i];
    std::vector<uint8_t> container;
    ASSERT_TRUE(RomImage::ReadContainer(files, container));
    // Each file holds one byte, so ten bytes mean that each listed file was read once.
    EXPECT_EQ(container.size(), 10u);

    // A single file is itself the list; a name found nowhere is not.
    ASSERT_TRUE(RomImage::FindFiles(search, "roms/b.rom", files));
    EXPECT_EQ(files, (std::vector<std::string>{roms + "/b.rom"}));
    EXPECT_FALSE(RomImage::FindFiles(search, "absent", files));
}

// Files that cannot be read are skipped and the rest are joined in list order. The answer is false
// when no byte at all was gathered, whether the file is missing or merely empty.
TEST(RomImage, UnreadableFilesAddNothing)
{
    TempFolder folder;
    const std::string a = folder.Path() + "/a", c = folder.Path() + "/c";
    WriteFile(a, std::vector<uint8_t>{1, 2, 3});
    WriteFile(c, std::vector<uint8_t>{4, 5});
    std::filesystem::create_directory(folder.Path() + "/folder");
    std::vector<uint8_t> container;
    ASSERT_TRUE(RomImage::ReadContainer({a, folder.Path() + "/missing", folder.Path() + "/folder", c}, container));
    EXPECT_EQ(container, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(RomImage::ReadContainer({folder.Path() + "/missing"}, container));
    WriteFile(folder.Path() + "/empty", nullptr, 0);
    EXPECT_FALSE(RomImage::ReadContainer({folder.Path() + "/empty"}, container));
}

TEST_F(RomFileTest, SplitContainerInAFolderLoadsInNameOrder)
{
    std::vector<uint8_t> image = Pattern(0x5000, 4);
    std::vector<uint8_t> container = Container(image);
    const std::string roms = model.Path() + "/Roms";
    std::filesystem::create_directory(roms);
    // The length word ends up in the second part. Joining the parts the wrong way round, or taking
    // in the three bytes of .hidden, would spoil the container.
    const size_t half = container.size() / 2;
    WriteFile(roms + "/A.rom", container.data(), half);
    WriteFile(roms + "/b.rom", container.data() + half, container.size() - half);
    WriteFile(roms + "/.hidden", std::vector<uint8_t>{9, 9, 9});
    // A dangling link is listed but cannot be opened: it adds nothing.
    std::filesystem::create_symlink(roms + "/gone", roms + "/B0.rom");
    Rom* rom = AddRom("Roms");
    std::vector<uint8_t> loaded = Load(rom);
    ASSERT_EQ(loaded.size(), 0x8000u);
    EXPECT_EQ(std::memcmp(loaded.data(), image.data(), image.size()), 0);
    // The Rom reports the name as it was set, not the path where the files were found.
    EXPECT_EQ(rom->FileName(), "Roms");
    EXPECT_TRUE(BusMachine::MessageBoxes().empty());
}

TEST_F(RomFileTest, ModelFolderIsSearchedBeforeTheApplicationFolder)
{
    // Two seeds give two different images, so the bytes loaded tell which folder they came from.
    // At 0x1000 bytes nothing is padded and whole vectors can be compared.
    std::vector<uint8_t> mine = Pattern(0x1000, 5), theirs = Pattern(0x1000, 6);
    WriteFile(model.Path() + "/os.rom", Container(mine));
    WriteFile(app.Path() + "/os.rom", Container(theirs));
    WriteFile(app.Path() + "/other.rom", Container(theirs));
    EXPECT_EQ(Load(AddRom("os.rom")), mine);

    // A second machine, since the first one is already initialised with its Rom. Its file exists
    // in the application folder alone, which shows that the search goes on past the model folder.
    BusMachine other;
    other.machine->SetModelFolder(model.Prefix().c_str());
    other.manager.SetAppFolder(app.Prefix().c_str());
    other.settings.SetInt("PhysicalBus", "width", 26, 0);
    other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
    other.settings.SetString("Rom", "filename", "other.rom", 0);
    Rom* rom = other.Add(static_cast<Rom*>(MakeComponent<Rom>()));
    other.Initialise();
    ASSERT_TRUE(other.Listed(rom));
    EXPECT_EQ(std::vector<uint8_t>(rom->Image(), rom->Image() + rom->ImageSize()), theirs);
}

// The console names each file looked for once, as a whole path: the bare name (looked
// for in the working folder) too, and only once although the search path has it twice.
TEST_F(RomFileTest, NothingFoundShowsTheMessageBox)
{
    Rom* rom = AddRom("missing.rom");
    EXPECT_TRUE(Load(rom).empty());
    EXPECT_EQ(BusMachine::MessageBoxes(), std::vector<std::string>{"Unable to load ROMS specified in this model\n"});
    const std::string working = (std::filesystem::current_path() / "missing.rom").string();
    // The line also fixes the order of the search: model folder, working folder, application
    // folder.
    EXPECT_EQ(machine.console.All(), "No roms found in: " + model.Prefix() + "missing.rom " + working + " " +
                                         app.Prefix() + "missing.rom \n");
}

// A file that is found but holds nothing counts the same as no file: the message box appears, not
// the decoding error.
TEST_F(RomFileTest, EmptyFilesShowTheMessageBox)
{
    WriteFile(model.Path() + "/empty.rom", nullptr, 0);
    EXPECT_TRUE(Load(AddRom("empty.rom")).empty());
    EXPECT_EQ(BusMachine::MessageBoxes().size(), 1u);
}

// Here bytes were read but do not decode, so the failure goes to the console with the file's path
// and no message box is shown.
TEST_F(RomFileTest, DamagedContainerFailsWithAConsoleLineNamingIt)
{
    std::vector<uint8_t> container = Container(Pattern(0x2000, 7));
    container[container.size() / 2] ^= 0xFF;
    WriteFile(model.Path() + "/bad.rom", container);
    EXPECT_TRUE(Load(AddRom("bad.rom")).empty());
    EXPECT_TRUE(BusMachine::MessageBoxes().empty());
    EXPECT_EQ(machine.console.All(), "ROM file " + model.Path() + "/bad.rom cannot be decoded\n");
}

TEST_F(RomFileTest, WithoutAFilenameTheFirstSearchLocationIsTheFolder)
{
    // The model folder itself holds the parts of a container (and nothing else).
    std::vector<uint8_t> image = Pattern(0x1000, 8);
    WriteFile(model.Path() + "/rom", Container(image));
    EXPECT_EQ(Load(AddRom(nullptr)), image);
}

TEST_F(RomFileTest, RomMapsItsImageOrItsSizeAndRepeats)
{
    std::vector<uint8_t> image = Pattern(512 * 1024, 9);
    WriteFile(model.Path() + "/os.rom", Container(image));
    Rom* rom = AddRom("os.rom");
    machine.Initialise();
    ASSERT_TRUE(machine.Listed(rom));
    // 512 KiB in pages of 4096 bytes. With no size set, the Rom covers just its image.
    EXPECT_EQ(rom->PageCount(), 128u);

    BusMachine other;
    other.machine->SetModelFolder(model.Prefix().c_str());
    other.settings.SetInt("PhysicalBus", "width", 26, 0);
    other.Add(static_cast<PhysicalBus*>(MakeComponent<PhysicalBus>()));
    other.settings.SetString("Rom", "filename", "os.rom", 0);
    // A size of 0x1000000 is 4096 pages, enough for 32 copies of the 128-page image. The base puts
    // the first copy at page 0x1000.
    other.settings.SetInt("Rom", "size", 0x1000000, 0);
    other.settings.SetInt("Rom", "base", 0x1000000, 0);
    Rom* big = other.Add(static_cast<Rom*>(MakeComponent<Rom>()));
    other.Initialise();
    ASSERT_EQ(other.Connect(), 0);
    EXPECT_EQ(big->PageCount(), 4096u);
    auto* master = other.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    for (uint32_t copy = 0; copy < 32; ++copy) {
        // Page 5 of each copy. Copy 2, for example, is read at 0x1000 + 256 + 5 = page 0x1105 and
        // must give the same byte as copy 0.
        const uint32_t page = 0x1000 + copy * 128 + 5;
        ASSERT_EQ(master->RawReadByte(master, page, 0x123), image[5 * 4096 + 0x123]) << copy;
    }
    // The mapping ends at page 0x1FFF, so this is the first page behind it, and it reads as 0xFF.
    EXPECT_EQ(master->RawReadByte(master, 0x2000, 0), 0xFF);
}

TEST_F(RomFileTest, FinaliseFreesTheImageAndARestartLoadsItAgain)
{
    std::vector<uint8_t> image = Pattern(0x1000, 10);
    WriteFile(model.Path() + "/os.rom", Container(image));
    Rom* rom = AddRom("os.rom");
    ASSERT_EQ(Load(rom), image);
    // The hooks are called on the Rom directly, without the machine, so it stays listed and can be
    // initialised again.
    EXPECT_EQ(rom->Finalise(), 1);
    EXPECT_EQ(rom->Image(), nullptr);
    EXPECT_EQ(rom->Initialise(), 1);
    EXPECT_EQ(std::vector<uint8_t>(rom->Image(), rom->Image() + rom->ImageSize()), image);
}

TEST_F(RomFileTest, ConverterOutputLoadsBackByteForByte)
{
    // 12300 bytes, neither a whole number of pages nor a power of two, so the loaded image has
    // 0x4000 bytes and only its front is compared.
    std::vector<uint8_t> image = Pattern(3 * 4096 + 12, 11);
    WriteFile(app.Path() + "/plain.img", image);
    // The command goes through a shell, hence the single quotes around the paths.
    const std::string command = std::string(ROMCONV) + " '" + app.Path() + "/plain.img' '" + model.Path() + "/os.rom'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> loaded = Load(AddRom("os.rom"));
    ASSERT_EQ(loaded.size(), 0x4000u);
    EXPECT_EQ(std::vector<uint8_t>(loaded.begin(), loaded.begin() + image.size()), image);

    const std::string missing = std::string(ROMCONV) + " '" + app.Path() + "/none' '" + app.Path() + "/out' 2>/dev/null";
    EXPECT_NE(std::system(missing.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/out"));
}

// The converter refuses what it cannot turn into a container, with a non-zero status and
// no output file left behind.
TEST_F(RomFileTest, ConverterRefusesBadInputAndLeavesNoOutput)
{
    const std::string folder = app.Path() + "/";
    WriteFile(folder + "empty.img", std::vector<uint8_t>{});
    // One byte above the limit. The same fill at exactly MAX_LENGTH is accepted further down, so
    // the size alone decides.
    WriteFile(folder + "large.img", std::vector<uint8_t>(RomImage::MAX_LENGTH + 1, 0x5A));
    WriteFile(folder + "small.img", Pattern(100, 3));
    struct Row {
        const char* what;
        std::string arguments;
        std::string output;
        int status;
    };
    const Row rows[] = {
        {"missing image", "'" + folder + "none' '" + folder + "a.rom'", folder + "a.rom", 1},
        {"empty image", "'" + folder + "empty.img' '" + folder + "b.rom'", folder + "b.rom", 1},
        {"image above 16 MiB", "'" + folder + "large.img' '" + folder + "c.rom'", folder + "c.rom", 1},
        {"output folder missing", "'" + folder + "small.img' '" + folder + "no/d.rom'", folder + "no/d.rom", 1},
        {"one argument", "'" + folder + "small.img'", "", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string command = std::string(ROMCONV) + " " + row.arguments + " 2>/dev/null";
        // std::system answers a wait status, not the exit code. It has to be taken apart with
        // WIFEXITED and WEXITSTATUS before it can be compared.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.status);
        // The row with one argument names no output, so there is no path to look for.
        if (!row.output.empty()) {
            EXPECT_FALSE(std::filesystem::exists(row.output));
        }
    }
    // Exactly 16 MiB is accepted.
    WriteFile(folder + "limit.img", std::vector<uint8_t>(RomImage::MAX_LENGTH, 0x5A));
    const std::string limit = std::string(ROMCONV) + " '" + folder + "limit.img' '" + folder + "limit.rom'";
    EXPECT_EQ(std::system(limit.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "limit.rom"));
}
