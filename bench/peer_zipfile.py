#!/usr/bin/env python3
"""The peer written the obvious way in Python: for each file, zipfile opens
the archive, ElementTree parses meta.xml, and the same fields as wdx-show's
are picked out and printed as one JSON line. Element names are matched
without their namespace, so OpenOffice.org 1.x files are read too."""
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

TEXTS = {
    "generator": "Generator", "title": "Title", "description": "Description",
    "subject": "Subject", "initial-creator": "Initial creator", "creator": "Creator",
    "creation-date": "Creation date", "date": "Modification date", "language": "Language",
    "print-date": "Print date", "printed-by": "Printed by",
    "editing-duration": "Edition time", "editing-cycles": "Edition cycles",
}
STATISTICS = {
    "table-count": "Tables", "image-count": "Images", "object-count": "Objects",
    "page-count": "Pages", "paragraph-count": "Paragraphs", "word-count": "Words",
    "character-count": "Characters", "cell-count": "Cells",
}


def local(name):
    return name.rsplit("}", 1)[-1]


def fields_of(path):
    with zipfile.ZipFile(path) as archive:
        root = ET.fromstring(archive.read("meta.xml"))
    fields = {}
    keywords, user = [], []
    statistics = {}
    for element in root.iter():
        name = local(element.tag)
        if name in TEXTS:
            fields[TEXTS[name]] = (element.text or "").replace("T", " ", 1) \
                if name.endswith("date") else element.text
        elif name == "keyword":
            keywords.append(element.text or "")
        elif name == "user-defined":
            user.append(element.text)
        elif name == "auto-reload":
            fields["URL"] = next((v for k, v in element.attrib.items() if local(k) == "href"), None)
        elif name == "document-statistic":
            statistics = {STATISTICS[local(k)]: int(v) for k, v in element.attrib.items()
                          if local(k) in STATISTICS}
    fields["Keywords"] = ", ".join(keywords) or None
    for i in range(4):
        fields["User info %d" % (i + 1)] = user[i] if i < len(user) else None
    fields["Statistics"] = statistics
    return fields


def main(paths):
    failed = False
    for path in paths:
        try:
            line = {"file": path, "ok": True, "fields": fields_of(path)}
        except Exception as error:  # every failure is one answer, as wdx-show gives it
            line = {"file": path, "ok": False, "error": str(error)}
            failed = True
        print(json.dumps(line, ensure_ascii=False))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
