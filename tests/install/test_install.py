"""The install rules and the Debian package, from the build tree that CTest
runs in ($VIMO_BUILD_DIR), into temporary folders.

make install runs cmake/install.cmake (CMake's install rules, and a record
of the files written), make uninstall runs cmake/uninstall.cmake, and make
package runs CPack: these tests do the same with this build tree.
"""

import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ["VIMO_BUILD_DIR"]
SOURCE = os.environ["VIMO_SOURCE_DIR"]
RECORD = os.path.join(BUILD, "installed-files.txt")
# Each installed file below the prefix, and the source file it copies.
SHIPPED = {
    "bin/vimo": None,
    "share/man/man1/vimo.1": "man/vimo.1",
    "share/doc/vimo/README.md": "README.md",
    "share/doc/vimo/Vimo.INI": "examples/Vimo.INI",
}


def run(*argv, **options):
    return subprocess.run(argv, capture_output=True, timeout=240, check=True, **options)


def files_under(root):
    """Every file and symbolic link below root, as paths relative to it."""
    found = set()
    for folder, dirs, files in os.walk(root):
        links = [d for d in dirs if os.path.islink(os.path.join(folder, d))]
        for name in files + links:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def read(path):
    with open(path, "rb") as file:
        return file.read()


class InstalledTree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vimo-install-")
        self.addCleanup(self.dir.cleanup)

    def check_files(self, root, prefix):
        """Exactly the shipped files below root/prefix, copies of their
        sources, the client runnable: its version."""
        self.assertEqual(files_under(root), {os.path.join(prefix, name) for name in SHIPPED})
        for name, source in SHIPPED.items():
            path = os.path.join(root, prefix, name)
            mode = os.stat(path).st_mode & 0o7777
            self.assertEqual(mode, 0o644 if source else 0o755, name)
            if source:
                self.assertEqual(read(path), read(os.path.join(SOURCE, source)), name)
        result = subprocess.run([os.path.join(root, prefix, "bin/vimo"), "--version"],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        match = re.fullmatch(rb"vimo v([0-9.]+)\n", result.stdout)
        self.assertIsNotNone(match, result.stdout)
        self.check_example_named(os.path.join(root, prefix))
        return match.group(1).decode()

    def check_example_named(self, prefix):
        """Without a server the client names the example settings file
        installed beside it."""
        empty = os.path.join(self.dir.name, "empty")
        os.makedirs(empty, exist_ok=True)
        result = subprocess.run([os.path.join(prefix, "bin/vimo")], capture_output=True,
                                timeout=30, cwd=empty, env={"HOME": empty})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"vimo: no server set"), result.stderr)
        example = os.path.join(prefix, "share/doc/vimo/Vimo.INI")
        self.assertTrue(result.stderr.endswith((" " + example + "\n").encode()), result.stderr)


def script(name, **definitions):
    argv = ["cmake"] + ["-D%s=%s" % item for item in definitions.items()]
    return argv + ["-P", os.path.join(SOURCE, "cmake", name)]


class Install(InstalledTree):
    def setUp(self):
        super().setUp()
        # The record of this tree's installs lists the test's own only.
        self.forget_installs()
        self.addCleanup(self.forget_installs)

    def forget_installs(self):
        if os.path.exists(RECORD):
            os.remove(RECORD)

    def install(self, stage, prefix):
        run(*script("install.cmake", BUILD=BUILD, PREFIX=prefix), env=dict(os.environ, DESTDIR=stage))

    def test_staged_install_holds_every_file_and_nothing_else(self):
        stage = os.path.join(self.dir.name, "stage")
        self.install(stage, "/usr/local")
        self.check_files(stage, "usr/local")

    def test_uninstall_removes_exactly_what_was_installed(self):
        """Two staged installs, beside files of others; the uninstall
        removes both installs and leaves the rest."""
        stages = [(os.path.join(self.dir.name, "a"), "/usr/local"),
                  (os.path.join(self.dir.name, "b"), "/opt/vimo-test")]
        others = [os.path.join(self.dir.name, name) for name in
                  ("a/usr/local/bin/other", "b/opt/vimo-test/share/doc/other/README")]
        for path in others:
            os.makedirs(os.path.dirname(path))
            open(path, "w").close()
        for stage, prefix in stages:
            self.install(stage, prefix)
        self.assertEqual(len(files_under(self.dir.name)), len(others) + 2 * len(SHIPPED))
        # CPack rewrites CMake's own manifest: the uninstall must not need it.
        os.remove(os.path.join(BUILD, "install_manifest.txt"))

        run(*script("uninstall.cmake", BUILD=BUILD))
        left = {os.path.join(self.dir.name, name) for name in files_under(self.dir.name)}
        self.assertEqual(left, set(others))
        for stage, prefix in stages:
            root = stage + prefix
            self.assertFalse(os.path.exists(os.path.join(root, "share/doc/vimo")))
            self.assertTrue(os.path.isdir(os.path.join(root, "share/man/man1")))
        self.assertFalse(os.path.exists(RECORD))


class DebianPackage(InstalledTree):
    def test_package_contents_fields_and_version(self):
        out = os.path.join(self.dir.name, "out")
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(out, debs[0])

        root = os.path.join(self.dir.name, "root")
        run("dpkg", "-x", deb, root)
        version = self.check_files(root, "usr")

        arch = run("dpkg", "--print-architecture").stdout.decode().strip()
        self.assertEqual(debs[0], "vimo_%s-1_%s.deb" % (version, arch))
        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Depends", "Recommends",
                     "Description"):
            fields[name] = run("dpkg-deb", "-f", deb, name).stdout.decode().rstrip("\n")
        self.assertEqual(fields["Package"], "vimo")
        self.assertEqual(fields["Version"], version + "-1")
        self.assertEqual(fields["Architecture"], arch)
        self.assertEqual(fields["Section"], "net")
        # Worked out from the binary by dpkg-shlibdeps: versioned, with the
        # C library and the wide-character curses it links.
        depends = [d.strip() for d in fields["Depends"].split(",")]
        for library in ("libc6", "libncursesw6"):
            self.assertTrue(any(re.fullmatch(library + r" \(>= [^)]+\)", d) for d in depends),
                            fields["Depends"])
        # libtls is loaded by name for TLS only, which dpkg-shlibdeps cannot see.
        self.assertRegex(fields["Recommends"], r"^libtls[0-9]+$")
        summary, *body = fields["Description"].split("\n")
        self.assertIn("IRC client", summary)
        self.assertGreater(len(body), 3, fields["Description"])
        self.assertTrue(all(line.startswith(" ") for line in body), body)


if __name__ == "__main__":
    unittest.main()
