# Writes picture.odt (python3-odf); soffice --convert-to fodt turns it into picture.fodt.
import zlib, struct
from odf.opendocument import OpenDocumentText
from odf import dc, meta, text, style, draw
def png(w, h):
    rows = b"".join(b"\0" + b"".join(bytes((x * 7 % 256, y * 5 % 256, 128)) for x in range(w)) for y in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
doc = OpenDocumentText()
doc.meta.addElement(dc.Title(text="Report with a picture"))
doc.meta.addElement(dc.Description(text="Header, footer and an embedded picture"))
doc.meta.addElement(dc.Subject(text="Flat text"))
pl = style.PageLayout(name="PL")
doc.automaticstyles.addElement(pl)
mp = style.MasterPage(name="Standard", pagelayoutname=pl)
h = style.Header(); h.addElement(text.P(text="Running header")); mp.addElement(h)
f = style.Footer(); f.addElement(text.P(text="Page footer")); mp.addElement(f)
doc.masterstyles.addElement(mp)
doc.text.addElement(text.H(outlinelevel=1, text="Findings"))
p = text.P(text="Before the picture ")
href = doc.addPicture("Pictures/dot.png", "image/png", png(4, 4))
fr = draw.Frame(width="2cm", height="2cm", anchortype="as-char", name="Picture 1")
fr.addElement(draw.Image(href=href))
p.addElement(fr)
p.addText(" after the picture.")
doc.text.addElement(p)
doc.text.addElement(text.P(text="Last paragraph."))
doc.save("picture.odt")
