#!/usr/bin/python3
"""Checks what lintian and appstreamcli do not: the copyright file parses as
machine-readable (DEP-5) and carries the licence in LICENSE word for word, and
the metainfo has what a software centre shows (screenshots that are the
README's pictures, release notes for this version, a filled content rating, the
binary it provides, a launchable that is the installed menu entry).

    check_metadata.py ROOT VERSION SOURCE_DIR
ROOT is the unpacked package. Prints one line per finding; exit status 1 if any.
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

import debian.copyright


def license_body(license_file):
    # LICENSE: a title, the copyright line, then the licence's paragraphs
    lines = license_file.read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Copyright "))
    return "\n".join(lines[start + 1:]).strip()


def check_copyright(root, source):
    path = root / "usr/share/doc/quillora/copyright"
    try:
        with path.open() as f:
            parsed = debian.copyright.Copyright(f, strict=True)
    except (OSError, debian.copyright.Error, ValueError) as e:
        return [f"copyright: not machine-readable: {e}"]
    problems = []
    paragraph = parsed.find_files_paragraph("usr/bin/quillora")
    if paragraph is None:
        return ["copyright: no Files paragraph covers the program"]
    if paragraph.license is None or paragraph.license.synopsis != "Expat":
        problems.append(f"copyright: licence is {paragraph.license and paragraph.license.synopsis!r}, not Expat (MIT)")
    elif paragraph.license.text.strip() != license_body(source / "LICENSE"):
        problems.append("copyright: the licence text differs from LICENSE")
    if "Brightwater Hobby Software" not in (paragraph.copyright or ""):
        problems.append(f"copyright: holder is {paragraph.copyright!r}")
    return problems


def check_metainfo(root, version, source):
    files = list((root / "usr/share/metainfo").glob("*.metainfo.xml"))
    if len(files) != 1:
        return [f"metainfo: {len(files)} files instead of one"]
    component = ET.parse(files[0]).getroot()
    problems = []

    def need(condition, what):
        if not condition:
            problems.append(f"metainfo: {what}")

    need(component.findtext("project_license") == "MIT", "project_license is not MIT")
    need(component.findtext("metadata_license") in ("CC0-1.0", "FSFAP"), "metadata_license is not CC0-1.0 or FSFAP")

    images = [i.text or "" for i in component.findall("screenshots/screenshot/image")]
    need(images, "no screenshots")
    for url in images:
        name = url.rsplit("/", 1)[-1]
        need(url.startswith("https://") and (source / "docs" / name).is_file(),
             f"screenshot {url} is not one of the README's pictures in docs/")
    need(len(component.findall("screenshots/screenshot[@type='default']")) == 1, "not one default screenshot")

    release = component.find(f"releases/release[@version='{version}']")
    need(release is not None, f"no release {version}")
    if release is not None:
        notes = " ".join(release.find("description").itertext()).strip() if release.find("description") is not None else ""
        need(notes, f"release {version} has no notes")
        need(release.get("date"), f"release {version} has no date")

    rating = component.find("content_rating")
    need(rating is not None and rating.get("type", "").startswith("oars-"), "no OARS content rating")
    need(rating is not None and len(rating.findall("content_attribute")) > 0, "the content rating is empty")

    binaries = [b.text for b in component.findall("provides/binary")]
    need(binaries == ["quillora"], f"provides binaries {binaries}")
    for b in binaries:
        need((root / "usr/bin" / (b or "")).is_file(), f"provided binary {b} is not in the package")

    launchables = [l.text for l in component.findall("launchable[@type='desktop-id']")]
    need(len(launchables) == 1, f"launchables {launchables}")
    for l in launchables:
        need((root / "usr/share/applications" / (l or "")).is_file(), f"launchable {l} is not an installed menu entry")
    return problems


def main():
    root, version, source = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    problems = check_copyright(root, source) + check_metainfo(root, version, source)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
