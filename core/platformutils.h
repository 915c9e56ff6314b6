// What the monitor needs of the panel PC itself: ending the process, mounting a USB disk,
// the screen backlight and the two two-colour LEDs on the front panel. Every shell command
// goes through the shell runner, so MONITOR_DRY_RUN=1 only records them. GUI thread only.
#pragma once

#include <QString>

class QDateTime;

// Sleeps 1000 ms in the calling thread; called before exit, reboot and power-off.
void stopAndWait();

// stopAndWait, then ends the process with endProcess(status). No window is closed and no Qt
// clean-up runs first.
[[noreturn]] void exitApplication(int status);

// Ends the process with `status`: the picture writer finishes the picture it is writing (waited
// for up to 3 s), the lines queued for the log are written, the log and the standard streams are
// flushed, and the process ends without destroying static objects. The threads that live as
// long as the process (the Modbus server, the IO thread, the cameras') still run then, and would
// meet what they use torn down: a crash in place of the status. The stores must have been closed
// before. GUI thread.
[[noreturn]] void endProcess(int status);

// The install folder, the program's working directory on the panel PC, where a pending update
// package waits for the next boot: MONITOR_INSTALL_DIR when set, else /root/bin-VAV.
QString installFolder();
// Where a USB disk is mounted: MONITOR_USB_MOUNT when set, else /mnt. In a dry run with
// MONITOR_DRY_RUN_USB_DISK set, the folder it names instead: that folder stands in for a USB disk
// (see mountUDisk).
QString usbMountPoint();

// Mounts the first USB partition (vfat, ntfs or exfat, not on the system disk) on usbMountPoint()
// and returns that path; returns the empty string when there is none or mounting failed. Blocks
// up to 1000 ms per command. `mountsTable` is the kernel's mount table; empty means the one
// set by setMountsTable (/proc/mounts unless a test has set its own file).
// In a dry run the commands are only logged; a folder named by MONITOR_DRY_RUN_USB_DISK then
// stands in for a plugged disk while it exists: blkid lists it as /dev/sdb1 beside the system
// disk, and the mount table shows it on its folder from the logged mount until the logged
// unmount, so that it is found and "mounted" as a real disk is. Any thread.
QString mountUDisk(const QString& mountsTable = QString());
void setMountsTable(const QString& path);
// Flushes the file systems and unmounts usbMountPoint().
void unmountUDisk();

// Sets the system clock to `time`, then the hardware clock from it, each command waited for up
// to 3000 ms. False (and logged) when a command failed; the hardware clock is not written after
// a failed clock set.
bool setSystemClock(const QDateTime& time);

// Switches the display backlight on or off and mirrors the state in the main window's
// backlightOff flag (non-zero while off). The command's own result is not tested.
void setScreenPower(bool on);

// Drives one panel LED through the LED library: led 0 LED 3 green, 1 LED 3 red, 2 LED 2 green,
// 3 LED 2 red; value 0 lights it, 1 darkens it. Failures are only logged.
void setPanelLed(int led, int value);
