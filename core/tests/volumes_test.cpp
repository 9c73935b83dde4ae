/*
 * Tests how mounted drives are found and described, from single mountinfo lines up to the finished
 * list with wallet ids. Most drive tests build a fake system of disks, links and mounts, pass its
 * sources to enumerate_volumes or list_volumes, and compare names, mount points and the removable
 * flag. The variable KEELBOX_TEST_MOUNT can add an entry, so tests that compare a drive list set
 * or clear it first.
 */
#include "stick/volumes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/mountinfo.hpp"
#include "stick/raw_drives.hpp"
#include "stick_fixture.hpp"

namespace tollvane::stick {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystem;
using testing::ScopedEnv;
using testing::write_file;

constexpr const char* kTestMount = "KEELBOX_TEST_MOUNT";
// The usb2 part of this device path marks the bus; a disk placed here counts as removable even
// when its own flag is "0".
constexpr const char* kUsbBus =
    "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";

// The part of a Volume that most tests compare. The mount is held as a plain string, so it is
// compared byte by byte, whereas paths compare by component.
struct Seen {
  std::string name;
  std::string mount;
  bool removable;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<Volume>& volumes) {
  std::vector<Seen> out;
  for (const auto& v : volumes) out.push_back({v.name, v.mount.native(), v.removable});
  return out;
}

// The two optional fields, master:1 and shared:2, must be skipped up to the lone dash to reach the
// file system type. Escapes are octal: \040 is 32, a space, and \134 is 92, a backslash.
TEST(Mountinfo, ReadsFieldsAndUnescapesPaths) {
  const auto entry = parse_mountinfo_line(
      R"(36 35 98:0 /mnt1 /mnt/my\040stick\134x rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue)");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->device_number, "98:0");
  EXPECT_EQ(entry->root, "/mnt1");
  EXPECT_EQ(entry->mount_point, "/mnt/my stick\\x");
  EXPECT_EQ(entry->fs_type, "ext3");
  EXPECT_EQ(entry->source, "/dev/root");
}

TEST(Mountinfo, RejectsDamagedLinesAndKeepsUnknownEscapes) {
  // In order: an empty line, no source after the type, no dash, and a double space that makes an
  // empty field.
  for (const char* line :
       {"", "36 35 98:0 / /mnt rw - ext4", "36 35 98:0 / /mnt rw ext4 /dev/sda1 rw",
        "36 35 98:0 / /mnt  rw - ext4 /dev/sda1 rw"}) {
    EXPECT_FALSE(parse_mountinfo_line(line)) << line;
  }
  // An escape needs three octal digits that fit a byte. \400 would be 256 and \12 is too short, so
  // both stay as written, as does the final backslash.
  EXPECT_EQ(unescape_mount_field(R"(a\040b\400\12\x20\)"), "a b\\400\\12\\x20\\");
  // \377 is 255 and \000 is NUL; the expected string needs its length, 2, to keep the NUL.
  EXPECT_EQ(unescape_mount_field(R"(\377\000)"), std::string("\xff\0", 2));
  // Here escapes are hexadecimal with two digits, so \x2f gives a slash, while \xZZ and the
  // cut-off \x2 stay.
  EXPECT_EQ(decode_udev_name(R"(MY\x20STICK\x2fA\xZZ\x2)"), "MY STICK/A\\xZZ\\x2");
}

// A laptop: the system disk with two more partitions and an LVM volume, a USB
// stick (reached through a by-uuid link, mounted twice and bind-mounted from a
// subfolder), a card reader, a second internal disk, an encrypted USB disk,
// and the usual loop, optical and memory file systems.
class DriveList : public ::testing::Test {
 protected:
  // The last argument of add_disk is the disk's own removable flag. The card reader is not on USB
  // and counts as removable by that flag alone; the encrypted disk has "0" and is recognized
  // through its mapper by the USB disk beneath.
  void SetUp() override {
    sys.add_disk("vda", "pci0000:00/0000:00:04.0/virtio1", "0");
    sys.add_partition("vda", "vda1");
    sys.add_partition("vda", "vda2");
    sys.add_partition("vda", "vda3");
    sys.add_mapper("dm-0", "vg-srv", "vda3");
    sys.add_disk("sdb", kUsbBus, "0");  // a USB disk that does not call itself removable
    sys.add_partition("sdb", "sdb1");
    sys.add_dev_link("by-uuid", "1234-ABCD", "sdb1");
    sys.add_dev_link("by-label", "STICK\\x20KEY", "sdb1");
    sys.add_disk("sdc", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "1");
    sys.add_partition("sdc", "sdc1");
    sys.add_disk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "0");
    sys.add_partition("nvme0n1", "nvme0n1p1");
    sys.add_disk("sdd", "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0", "0");
    sys.add_partition("sdd", "sdd1");
    sys.add_mapper("dm-1", "luks-77", "sdd1");
    sys.add_virtual("loop0");
    sys.add_disk("sr0", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "1");
    sys.add_virtual("zram0");

    stick = sys.folder("u/STICK").native();
    // mountinfo writes the space and the backslash in this name as octal escapes, and the listed
    // name must have them back.
    card = sys.folder("u/MY CARD\\x").native();
    data = sys.folder("data").native();
    secret = sys.folder("u/SECRET").native();

    // The order of these mounts sets the order of the expected list. /home and /srv lie on the
    // same disk as "/", the latter through the mapper, so neither is listed.
    sys.mount("proc", "/proc", "/", "0:21", "proc");
    sys.mount("/dev/vda1", "/");
    sys.mount("/dev/vda2", sys.folder("home").native());
    sys.mount("/dev/mapper/vg-srv", sys.folder("srv").native());
    sys.mount("/dev/disk/by-uuid/1234-ABCD", stick, "/", "8:17", "vfat");
    sys.mount("/dev/loop0", sys.folder("snap/core").native(), "/", "7:0", "squashfs");
    sys.mount("/dev/sdc1", card);
    sys.mount("/dev/sr0", sys.folder("cdrom").native(), "/", "11:0", "iso9660");
    sys.mount("/dev/nvme0n1p1", data);
    sys.mount("/dev/sdb1", stick, "/", "8:17", "vfat");
    sys.mount("/dev/sdb1", sys.folder("keys-only").native(), "/keys", "8:17", "vfat");
    sys.mount("/dev/mapper/luks-77", secret);
    sys.mount("tmpfs", "/run", "/", "0:25", "tmpfs");
    sys.mount("/dev/zram0", sys.folder("zram").native(), "/", "252:0");
  }

  FakeSystem sys;
  std::string stick, card, data, secret;
};

// The stick appears once despite its two mounts at the same place, and the bind mount of its /keys
// subfolder is left out. The optical disc is absent although its drive is flagged removable.
TEST_F(DriveList, KeepsCandidateDrivesInMountOrder) {
  ScopedEnv no_test_mount(kTestMount, std::nullopt);
  const std::vector<Seen> expected = {
      {"STICK", stick, true},
      {"MY CARD\\x", card, true},
      {"data", data, false},
      {"SECRET", secret, true},
  };
  EXPECT_EQ(seen(enumerate_volumes(sys.sources())), expected);
}

// The by-label link writes the space as \x20, which must be decoded. The card has no such link and
// gets an empty label. In the volume list this stick is still called STICK, after its mount
// folder.
TEST_F(DriveList, LabelsComeFromByLabelLinks) {
  const auto drives = raw_drives(sys.sources());
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].label, "STICK KEY");
  EXPECT_EQ(drives[1].label, "");
}

TEST_F(DriveList, TestMountComesLastOnceAndOnlyWhenAFolder) {
  const std::string extra = sys.folder("extra").native();
  const struct {
    std::optional<std::string> value;
    std::vector<Seen> tail;  // what follows the four drives
  } cases[] = {
      {extra, {{"TEST-MOUNT", extra, true}}},
      {stick, {}},         // already listed under its own name
      {stick + "//", {}},  // the same path, compared component by component
      {extra + "/missing", {}},
      {(sys.root() / "mountinfo").native(), {}},  // a file
      {"", {}},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kTestMount, c.value);
    const auto listed = enumerate_volumes(sys.sources());
    const auto volumes = seen(listed);
    // The tail below starts at begin() + 4, which is valid only with at least four entries.
    ASSERT_GE(volumes.size(), 4u) << *c.value;
    EXPECT_EQ(std::vector<Seen>(volumes.begin() + 4, volumes.end()), c.tail) << *c.value;
    // Only the test folder says it is one.
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].test_folder, i >= 4);
  }
}

TEST_F(DriveList, TwoCallsGiveTheSameList) {
  ScopedEnv env(kTestMount, sys.folder("extra").native());
  // With a wallet on the stick and the test folder set, the comparison also covers wallet ids and
  // the added entry.
  write_file(fs::path(stick) / ".keelbox" / "a1.json", "{}");
  auto first = list_volumes(sys.sources());
  auto second = list_volumes(sys.sources());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

TEST(DriveListRoot, SystemDiskFollowsTheMountOfRoot) {
  // "/" on a USB stick (a live system): the stick is listed, named by its
  // label; the internal disk is no system disk then.
  FakeSystem live;
  live.add_disk("sda", kUsbBus, "1");
  live.add_partition("sda", "sda1");
  live.add_dev_link("by-label", "LIVE", "sda1");
  live.add_disk("nvme0n1", "pci0000:00/0000:00:1d.0/nvme/nvme0", "0");
  live.add_partition("nvme0n1", "nvme0n1p2");
  const std::string windows = live.folder("win").native();
  live.mount("/dev/sda1", "/");
  live.mount("/dev/nvme0n1p2", windows);

  // "/dev/root" names no node: the device number finds the system disk.
  FakeSystem plain;
  plain.add_disk("vda", "pci0000:00/0000:00:04.0/virtio1", "0");
  plain.add_partition("vda", "vda1");
  plain.add_partition("vda", "vda2");
  plain.add_device_number("254:1", "vda1");
  // 254:1 leads to vda1 and so to the whole disk vda, which is why its other partition, vda2, is
  // dropped as well.
  plain.mount("/dev/root", "/", "/", "254:1");
  plain.mount("/dev/vda2", plain.folder("home").native(), "/", "254:2");

  ScopedEnv no_test_mount(kTestMount, std::nullopt);
  // "/" has no last component to serve as a name, so the label LIVE is used; the other drive is
  // named after its folder.
  EXPECT_EQ(seen(enumerate_volumes(live.sources())),
            (std::vector<Seen>{{"LIVE", "/", true}, {"win", windows, false}}));
  EXPECT_EQ(seen(enumerate_volumes(plain.sources())), std::vector<Seen>{});
}

// Missing sources are not an error: the result is an empty list.
TEST(DriveListRoot, UnreadableSourcesGiveAnEmptyList) {
  ScopedEnv no_test_mount(kTestMount, std::nullopt);
  EXPECT_TRUE(
      enumerate_volumes({"/nonexistent/mountinfo", "/nonexistent", "/nonexistent"}).empty());
}

TEST(WalletIds, OnlyExactLowerCaseJsonExtension) {
  testing::TempDir dir;
  const fs::path keys = dir.path() / ".keelbox";
  // Just a1.json qualifies: .json has nothing before the extension, B2's is in upper case, and c3
  // ends in .bak.
  for (const char* name : {"a1.json", "notes.txt", "b2.JSON", ".json", "c3.json.bak"}) {
    write_file(keys / name, "{}");
  }
  EXPECT_EQ(list_wallet_ids(dir.path()), std::vector<std::string>{"a1"});
  EXPECT_TRUE(list_wallet_ids(dir.path() / "missing").empty());
}

// The entry is a folder, not a file, and still counts by its name. The byte ff is never valid in
// UTF-8 and becomes EF BF BD, the replacement character.
TEST(WalletIds, FoldersCountAndBadBytesAreReplaced) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / ".keelbox" / "w\xff.json");
  EXPECT_EQ(list_wallet_ids(dir.path()), std::vector<std::string>{"w\xEF\xBF\xBD"});
}

TEST(ListVolumes, JsonShapeAndInvalidPaths) {
  FakeSystem sys;
  sys.add_disk("sdb", kUsbBus, "1");
  sys.add_partition("sdb", "sdb1");
  const fs::path stick = sys.folder("STICK");
  write_file(stick / ".keelbox" / "a1.json", "{}");
  sys.mount("/dev/sdb1", stick.native());

  ScopedEnv no_test_mount(kTestMount, std::nullopt);
  auto listed = list_volumes(sys.sources());
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(*listed, (std::vector<Volume>{
                         {.name = "STICK", .mount = stick, .removable = true, .wallets = {"a1"}}}));

  // A mount path with invalid UTF-8 fails the whole call, even though the first mount is fine.
  // This differs from wallet ids, where the bad byte is merely replaced.
  sys.mount("/dev/sdb1", sys.folder("bad\xff").native());
  auto bad = list_volumes(sys.sources());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tollvane::stick
