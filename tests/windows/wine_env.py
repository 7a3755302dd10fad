"""Running the Windows build under Wine, for the windows tests.

Programs are started through winlaunch.exe, which hands wmark.exe a command
line made of its arguments alone, the way wmark's caller does. Unix paths
reach Windows programs through Wine's Z: drive, the whole unix file system.
"""
import os
import subprocess
import tempfile
from pathlib import PurePosixPath


class Wine:
    def __init__(self, prefix, winlaunch, wine="wine"):
        self.prefix = os.path.abspath(prefix)
        self.winlaunch = os.path.abspath(winlaunch)
        self.wine = wine
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    @staticmethod
    def windows_path(unix_path):
        """The Z: path of an absolute unix path, as `winepath -w` spells it."""
        path = PurePosixPath(os.path.abspath(unix_path))
        return "Z:" + str(path).replace("/", "\\")

    def check_path_mapping(self, unix_path):
        """Confirms that this prefix maps paths the way windows_path does."""
        _, out, _ = self._run(["winepath", "-w", unix_path], 60)
        out = out.strip()
        expected = self.windows_path(unix_path)
        if out.rstrip("\\") != expected.rstrip("\\"):
            raise RuntimeError(f"winepath -w {unix_path} gave {out!r}, expected {expected!r}")

    def _run(self, command, timeout):
        # Output goes through files, not pipes: the helper processes that a
        # fresh wineserver starts inherit them and keep pipes open for
        # seconds after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return code, out.read().decode(errors="replace"), err.read().decode(errors="replace")

    def launch(self, program, args, verbatim=False, timeout=120):
        """Starts `program` (a unix path) with a command line of `args` alone;
        returns its exit code."""
        command = [self.wine, self.winlaunch]
        if verbatim:
            command.append("--verbatim")
        command.append(self.windows_path(program))
        command.extend(args)
        code, _, err = self._run(command, timeout)
        if code in (126, 127):
            raise RuntimeError("winlaunch failed: " + err)
        return code

    def run(self, program, args, timeout=300):
        """Runs a console program directly under Wine; returns its stdout."""
        code, out, err = self._run([self.wine, program] + list(args), timeout)
        if code != 0:
            raise RuntimeError(f"{program} exited with {code}: {err}")
        return out
