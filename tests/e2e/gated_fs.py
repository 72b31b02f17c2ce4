#!/usr/bin/python3
"""A read-only FUSE file system over a folder, whose reads stop answering or fail on command.

    gated_fs.py SOURCE MOUNTPOINT CONTROL

Every file of SOURCE shows in MOUNTPOINT. Reads are passed on without the page cache
(direct_io), so each read of the program reaches this process as it is made. Two files in the
folder CONTROL steer the reads of a file NAME:
  NAME.block  holds an offset: while the file exists, a read that reaches the offset returns
              the bytes before it, and the next one blocks until the file is removed (a mount
              that stopped answering) or the reading process is ending: like a network file
              system's waits, a blocked read gives up when the kernel passes on a fatal signal
              (without that, the kernel keeps a process that ends from going away);
  NAME.fail   holds an offset: a read there fails with EIO (media pulled);
  NAME.hang   holds "getattr" or "open": while the file exists, that call for a file named
              NAME (in any folder) blocks as a blocked read does (a lookup or an open on a
              mount that stopped answering). The kernel keeps no names or attributes (entry and
              attribute timeouts 0), so every lookup reaches this process as a getattr. A
              lookup that hangs holds up every other lookup in its folder (the kernel takes
              them one at a time per folder).
Each read that blocks is noted as a line "blocked NAME OFFSET" in CONTROL/log, each getattr or
open that blocks as "hung getattr NAME" or "hung open NAME".
"""
import errno
import os
import sys
import time

import fusepy


class GatedFs(fusepy.Operations):
    def __init__(self, source, control):
        self.source = source
        self.control = control

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def _offset(self, name, kind):
        try:
            with open(os.path.join(self.control, name + "." + kind)) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def _hang(self, name, call):
        """Blocks while CONTROL/NAME.hang says call, or until the kernel gives the call up."""
        def hanging():
            try:
                with open(os.path.join(self.control, name + ".hang")) as f:
                    return f.read().strip() == call
            except OSError:
                return False
        if not hanging():
            return
        with open(os.path.join(self.control, "log"), "a") as log:
            log.write("hung %s %s\n" % (call, name))
        while hanging():
            if fusepy._libfuse.fuse_interrupted():
                raise fusepy.FuseOSError(errno.EINTR)
            time.sleep(0.05)

    def getattr(self, path, fh=None):
        self._hang(os.path.basename(path), "getattr")
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in
                ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fusepy.FuseOSError(errno.EROFS)
        self._hang(os.path.basename(path), "open")
        return 0

    def read(self, path, size, offset, fh):
        name = path.lstrip("/")
        fail_at = self._offset(name, "fail")
        if fail_at is not None:
            if offset >= fail_at:
                raise fusepy.FuseOSError(errno.EIO)
            size = min(size, fail_at - offset)
        block_at = self._offset(name, "block")
        if block_at is not None:
            if offset >= block_at:
                with open(os.path.join(self.control, "log"), "a") as log:
                    log.write("blocked %s %d\n" % (name, offset))
                while self._offset(name, "block") is not None:
                    if fusepy._libfuse.fuse_interrupted():
                        raise fusepy.FuseOSError(errno.EINTR)
                    time.sleep(0.05)
            else:
                size = min(size, block_at - offset)
        with open(self._path(path), "rb") as f:
            f.seek(offset)
            return f.read(size)


def main():
    source, mountpoint, control = sys.argv[1:4]
    fusepy.FUSE(GatedFs(source, control), mountpoint, foreground=True, nothreads=False, ro=True,
                direct_io=True, entry_timeout=0, attr_timeout=0, negative_timeout=0)


if __name__ == "__main__":
    main()
