"""The program installed as a desktop program: `cmake --install` into a prefix and the Debian
package unpacked into a fresh root, each checked and started from where it was put. Both come
from the test build (a release build of its own would cost minutes)."""

import configparser
import gzip
import json
import re
import struct
import xml.etree.ElementTree as ET

import pytest

from conftest import PROGRAM, run, wait_until, window_geometry, windows_named
from tray import TrayMenu

BUILD = PROGRAM.parents[1]
APP_ID = "com.verbastra.app"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
INSTALLED_FILES = [
    "bin/verbastra",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
    "share/man/man1/verbastra.1.gz",
    "share/doc/verbastra/copyright",
    "share/doc/verbastra/changelog.gz",
]
# The test build's deployment domain (scripts/build-test).
HOMEPAGE = "https://verbastra.test/"


def png_size(path):
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


def packages_of_linked_libraries(executable):
    """The Debian packages that ship the libraries an executable links directly, found on this
    system independently of dpkg-shlibdeps."""
    needed = [line.split()[1] for line in run("objdump", "-p", str(executable)).stdout.splitlines()
              if line.strip().startswith("NEEDED")]
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    owners = run("dpkg", "-S", *(f"*/{multiarch}/{soname}" for soname in needed)).stdout.splitlines()
    return {line.split(":")[0] for line in owners}


def package_names(field):
    """Package names of a Depends/Recommends field, alternatives included."""
    return {alternative.split()[0] for entry in field.split(",") for alternative in entry.split("|") if alternative.strip()}


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("prefix")
    run("cmake", "--install", str(BUILD), "--prefix", str(root))
    return root


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    run("cpack", "-G", "DEB", "-B", str(out), cwd=BUILD, timeout=600)
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def test_install_puts_a_valid_menu_entry_metainfo_and_icons_under_the_prefix(prefix):
    for name in INSTALLED_FILES:
        assert (prefix / name).is_file(), name
    for size in ICON_SIZES:
        assert png_size(prefix / f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png") == (size, size)

    desktop = prefix / f"share/applications/{APP_ID}.desktop"
    validated = run("desktop-file-validate", str(desktop), check=False)
    assert (validated.returncode, validated.stdout + validated.stderr) == (0, "")
    entry = desktop_entry(desktop)
    assert (prefix / "bin" / entry["Exec"].split()[0]).is_file()
    assert entry["Icon"] == APP_ID and entry["Categories"] == "Utility;"
    assert (entry["Terminal"], entry["StartupNotify"]) == ("false", "false")

    metainfo = prefix / f"share/metainfo/{APP_ID}.metainfo.xml"
    validated = run("appstreamcli", "validate", "--pedantic", "--no-net", str(metainfo), check=False)
    report = validated.stdout + validated.stderr
    # Pedantic hints do not change the exit status: any issue line (E/W/I/P) counts.
    assert validated.returncode == 0 and not re.search(r"^[EWIP]: ", report, re.M), report
    component = ET.parse(metainfo).getroot()
    assert component.findtext("id") == APP_ID
    assert component.findtext("launchable") == desktop.name
    assert (component.findtext("project_license"), component.findtext("url[@type='homepage']")) == ("MIT", HOMEPAGE)
    release = component.find("releases/release")
    assert release.get("version") == "1.0.0" and release.findtext("description/p").strip()


def test_install_carries_the_manual_page_changelog_and_the_bundled_licences(prefix):
    manual = prefix / "share/man/man1/verbastra.1.gz"
    rendered = run("man", "--warnings", "-l", str(manual), check=False)
    assert (rendered.returncode, rendered.stderr) == (0, "")
    for option in ("--minimized", "--run", "--version", "--help"):
        assert option in rendered.stdout.replace("\u2010", "-"), option

    changelog = gzip.decompress((prefix / "share/doc/verbastra/changelog.gz").read_bytes()).decode()
    assert changelog.startswith("verbastra (1.0.0) ")

    # The real bundle's libraries, each with its licence, after the program's own.
    copyright = (prefix / "share/doc/verbastra/copyright").read_text()
    files = re.findall(r"^Files: (\S+)", copyright, re.M)
    assert files[0] == "*"
    assert {"node_modules/preact/*", "node_modules/@preact/signals/*", "node_modules/lucide-preact/*",
            "node_modules/openai/*"} <= set(files), files


def test_installed_program_starts_in_the_tray_and_logs_in_from_where_it_is(start_app, app_home, prefix):
    installed = prefix / "bin" / "verbastra"
    # "Start at Login" on: the page writes the login entry as it starts.
    data = app_home / "data" / APP_ID
    data.mkdir(parents=True)
    (data / "settings.json").write_text(json.dumps({"settings": {"autoStart": True}}))
    login_entry = app_home / "config" / "autostart" / f"{APP_ID}.desktop"

    app = start_app(args=("--minimized",), program=installed)
    app.connect()
    app.wait_page_ready()
    assert windows_named("Verbastra", app.process.pid) == []
    wait_until(login_entry.exists, what="login entry")
    assert desktop_entry(login_entry)["Exec"] == f'"{installed}" --minimized'

    menu = wait_until(lambda: TrayMenu(app.process.pid), what="tray menu on D-Bus")
    menu.click("Settings")
    shown = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window shown")
    assert window_geometry(shown[0])[2:] == (850, 480)


def test_debian_package_unpacks_into_a_fresh_root_and_starts(start_app, package, tmp_path):
    fields = {name: run("dpkg-deb", "-f", str(package), name).stdout.strip()
              for name in ("Package", "Version", "Architecture", "Depends", "Recommends")}
    assert (fields["Package"], fields["Version"]) == ("verbastra", "1.0.0")
    linked = packages_of_linked_libraries(PROGRAM)
    assert {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1"} <= linked
    assert linked <= package_names(fields["Depends"]), fields["Depends"]
    assert package_names(fields["Recommends"]) == {"sound-theme-freedesktop", "gnome-keyring"}

    root = tmp_path / "root"
    run("dpkg-deb", "-x", str(package), str(root))
    for name in INSTALLED_FILES:
        assert (root / "usr" / name).is_file(), name
    assert "not stripped" not in run("file", str(root / "usr/bin/verbastra")).stdout

    app = start_app(program=root / "usr/bin/verbastra")
    app.connect()
    app.wait_page_ready()
    assert len(wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")) == 1
