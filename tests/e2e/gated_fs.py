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
  NAME.fail   holds an offset: a read there fails with EIO (media pulled).
Each read that blocks is noted as a line "blocked NAME OFFSET" in CONTROL/log.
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

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in
                ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fusepy.FuseOSError(errno.EROFS)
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
                direct_io=True)


if __name__ == "__main__":
    main()
