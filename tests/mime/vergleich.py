#!/usr/bin/python3
# Compares our MIME reader, through nevlo-mime-zeigen, with an oracle built on Python's email
# package. Python takes each message apart into its tree and decodes the transfer encodings, the
# RFC 2231 parameters and the encoded words; on top of that tree this script applies our reader's
# own rules: which leaves are body text, how parts are numbered and named, which pictures are put
# into the HTML, and which converter reads a character set (Python's codecs do the converting).
#
#   vergleich.py NEVLO-MIME-ZEIGEN ORDNER   compares every ORDNER/*.eml, exits 1 on any difference
#   vergleich.py --oracle DATEI             prints the oracle's view of one message as JSON
#
# Besides taking each message apart, every part is removed once with --ohne: the result is read
# again by Python and must have the same tree with only that leaf replaced by the removal note,
# every other leaf and every container head byte for byte as before.
#
# A <name>.json beside a message holds values written by hand for fields where Python cannot be
# the oracle; a field found there is compared with it instead of with the oracle.
#
# Where Python's own reading stops short of ours, the oracle bridges it with our rule rather than
# listing a difference:
# - character sets: the label picks the converter as ours does (ISO-8859-1 and unknown 8-bit
#   text read as Windows-1252, Shift_JIS as CP932, GB2312 as GBK, Big5 as CP950, EUC-KR as
#   CP949, an unknown label as UTF-8 when valid); Python's email would read ISO-8859-1 as
#   Latin-1 and keep an unknown charset undecoded;
# - message/rfc822 and the other message/* parts are leaves holding their raw bytes, which
#   Python takes apart; the oracle writes them again and uses the result only where the
#   original holds it verbatim;
# - the type comes from Content-Type as sent (Python turns a malformed one into text/plain and
#   defaults to message/rfc822 inside multipart/digest); the transfer encoding name is trimmed;
# - a container without a delimiter line is one part with its raw body, as Python keeps it;
#   containers below 64 levels are not followed;
# - the removed part's name loses control characters before it goes into a header.
import argparse
import base64
import codecs
import difflib
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import binascii
import io
from email import base64mime, errors, quoprimime, utils
from email.generator import BytesGenerator
from email.header import ecre
from email.message import Message
from email.parser import BytesParser
from email.policy import compat32

# Where Python's reading of a message differs from ours on purpose. Each row: the file, the field
# (a path into the result: "text", "kopf.subject", "anhaenge.1.name", "teile.0", or "ohne" for the
# removal checks of that file) and why. Exactly these comparisons are skipped, or compared with
# the file's <name>.json when it holds that field; any other difference fails.
ABWEICHUNGEN = [
    ("kaputt-ohne-schlussgrenze.eml", "text",
     "Python gives the line break at the end of a message whose closing delimiter is missing to "
     "that delimiter; we keep everything after the last delimiter"),
    ("kaputt-kopf-text-ohne-leerzeile.eml", "text",
     "Python ends the header at the first line that is no field and reads the rest as body; we "
     "read everything up to the first empty line as header, so the body is empty"),
    ("kaputt-base64.eml", "teile.2",
     "Python hands base64 with one character beyond the last full group back undecoded; we "
     "decode every full group and drop the rest"),
    ("kaputt-base64.eml", "anhaenge.2.groesse", "as teile.2"),
    ("qp-faelle.eml", "text",
     "Python keeps blanks after a soft line break (\"=  \" before the line end) and reads "
     "\"==41\" as \"=41\"; we take the blanks as part of the soft break and keep a lone \"=\""),
    ("kopf-adressen.eml", "kopf.to",
     "Python splits at a comma an encoded word holds unencoded and reads a bare "
     "\"name address\" as one address; we keep encoded words whole and take the last word "
     "with \"@\" as the address"),
    ("kodierung-schreibweisen.eml", "teile.2",
     "Python decodes x-uuencode; we hand over every encoding we do not read as it came"),
    ("kodierung-schreibweisen.eml", "anhaenge.2.groesse", "as teile.2"),
]

GRENZE_INLINE_BYTES = 3_000_000
# Containers nested deeper are kept whole as one part, so a crafted message cannot exhaust the
# stack; the oracle applies the same limit to Python's tree.
TIEFSTE_VERSCHACHTELUNG = 64
ENTFERNT_TEXT = "Der Anhang \u201e{}\u201c wurde mit Nevlo Mail entfernt."

ENDUNGEN = {
    "application/pdf": "pdf", "image/jpeg": "jpg", "image/jpg": "jpg", "image/png": "png",
    "image/gif": "gif", "image/webp": "webp", "image/heic": "heic", "image/tiff": "tif",
    "image/bmp": "bmp", "image/svg+xml": "svg", "message/rfc822": "eml", "text/calendar": "ics",
    "text/vcard": "vcf", "text/x-vcard": "vcf", "text/plain": "txt", "text/html": "html",
    "text/csv": "csv", "application/zip": "zip", "application/x-zip-compressed": "zip",
    "application/msword": "doc",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
    "application/vnd.ms-excel": "xls",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
    "application/vnd.ms-powerpoint": "ppt",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
    "application/vnd.oasis.opendocument.text": "odt",
    "application/vnd.oasis.opendocument.spreadsheet": "ods", "application/rtf": "rtf",
    "application/json": "json", "application/xml": "xml", "text/xml": "xml",
    "audio/mpeg": "mp3", "audio/mp4": "m4a", "audio/wav": "wav", "video/mp4": "mp4",
    "video/quicktime": "mov",
}

# ---------------------------------------------------------------------------------------------
# Character sets: which converter reads a label is our rule; the converting is Python's.

ALS_UTF8 = {"", "UTF-8", "UTF8", "UNICODE-1-1-UTF-8", "US-ASCII", "ASCII", "ANSI_X3.4-1968"}
ALS_WINDOWS1252 = {
    "ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987", "ISO-IR-100", "LATIN1", "LATIN-1",
    "L1", "CP819", "IBM819", "CSISOLATIN1", "WINDOWS-1252", "CP1252", "MS-ANSI",
}
# Legacy labels are read as the superset their writers really use.
OBERMENGEN = {
    **dict.fromkeys(["SHIFT_JIS", "SHIFT-JIS", "SHIFTJIS", "SJIS", "MS_KANJI", "CSSHIFTJIS",
                     "WINDOWS-31J"], "cp932"),
    **dict.fromkeys(["GB2312", "CSGB2312", "GB_2312-80", "EUC-CN", "EUCCN", "CHINESE", "GBK",
                     "MS936", "WINDOWS-936"], "gbk"),
    **dict.fromkeys(["BIG5", "BIG-5", "CN-BIG5", "X-X-BIG5", "CSBIG5"], "cp950"),
    **dict.fromkeys(["EUC-KR", "EUCKR", "KS_C_5601-1987", "KS_C_5601-1989", "KSC5601",
                     "KSC_5601", "CSKSC56011987", "ISO-IR-149", "KOREAN", "WINDOWS-949"],
                    "cp949"),
    "TIS-620": "cp874", "ISO-8859-11": "cp874",
    "UNICODE-1-1-UTF-7": "utf-7", "CSUNICODE11UTF7": "utf-7",
    "MAC": "mac_roman", "MACROMAN": "mac_roman", "MAC-ROMAN": "mac_roman",
}


def _windows1252_zeichen(byte):
    if 0x80 <= byte < 0xA0:
        try:
            return bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(byte)  # the five undefined bytes become the C1 controls, as browsers do
    return chr(byte)


WINDOWS1252 = [_windows1252_zeichen(byte) for byte in range(256)]


def windows1252(daten):
    return "".join(WINDOWS1252[byte] for byte in daten)


def utf8_oder_windows1252(daten):
    try:
        text = daten.decode("utf-8")
    except UnicodeDecodeError:
        return windows1252(daten)
    return text.removeprefix("\ufeff")


def python_codec(name):
    try:
        info = codecs.lookup(name)
    except LookupError:
        return None
    return info.name if getattr(info, "_is_text_encoding", True) else None


def nach_utf8(daten, zeichensatz=""):
    if not daten:
        return ""
    name = re.sub(r"[ \t\r\n\"']", "", zeichensatz).upper()
    if name.startswith("X-") and (name[2:] in ALS_UTF8 | ALS_WINDOWS1252 or name[2:] in OBERMENGEN):
        name = name[2:]
    if name in ALS_UTF8:
        return utf8_oder_windows1252(daten)
    if name in ALS_WINDOWS1252:
        return windows1252(daten)
    codec = python_codec(OBERMENGEN.get(name, name))
    if codec is None and name.startswith("X-"):
        codec = python_codec(name[2:])
    if codec is None:
        return utf8_oder_windows1252(daten)
    text = daten.decode(codec, errors="ignore")
    if not text:
        return windows1252(daten)
    return text.removeprefix("\ufeff")


# ---------------------------------------------------------------------------------------------
# Header values.

def als_bytes(text):
    """The bytes behind a str from Python's parser: ASCII and Latin-1 characters as themselves,
    the surrogates Python uses for undecodable 8-bit bytes as those bytes."""
    return bytes(ord(z) - 0xDC00 if 0xDC80 <= ord(z) <= 0xDCFF else ord(z) for z in text)


def kopf_roh(teil, feld):
    """The first field of that name, unfolded and trimmed, as the bytes that were sent."""
    for name, wert in teil.raw_items():
        if name.strip().lower() == feld.lower():
            wert = re.sub(r"\r?\n[ \t]*", " ", str(wert))
            return als_bytes(wert.strip(" \t\r\n\0\x0b"))
    return b""


def wort_dekodieren(roh):
    text = roh.decode("latin-1")
    if "=?" not in text:
        return nach_utf8(roh)
    stuecke = []  # [None, bytes] for plain text, [charset, bytes] for an encoded word
    stelle = 0
    for treffer in ecre.finditer(text):
        zeichensatz = treffer.group("charset").split("*")[0]
        if not zeichensatz:
            continue
        daten = treffer.group("encoded")
        if treffer.group("encoding").lower() == "q":
            bytes_ = als_bytes(quoprimime.header_decode(daten))
        else:
            fehlend = len(daten) % 4
            try:
                bytes_ = base64mime.decode(daten + "==="[:4 - fehlend] if fehlend else daten)
            except binascii.Error:
                continue  # Python cannot read it: left as plain text
        stuecke.append([None, text[stelle:treffer.start()].encode("latin-1")])
        stuecke.append([zeichensatz, bytes_])
        stelle = treffer.end()
    stuecke.append([None, text[stelle:].encode("latin-1")])
    # Blanks between two encoded words go; adjacent words in one charset are joined as bytes.
    zusammen = []
    for i, (zeichensatz, bytes_) in enumerate(stuecke):
        zwischen_woertern = 0 < i < len(stuecke) - 1 and stuecke[i - 1][0] is not None \
            and stuecke[i + 1][0] is not None
        if zeichensatz is None and zwischen_woertern and not bytes_.strip(b" \t\r\n"):
            continue
        if zeichensatz is not None and zusammen and zusammen[-1][0] is not None \
                and zusammen[-1][0].lower() == zeichensatz.lower():
            zusammen[-1][1] += bytes_
            continue
        zusammen.append([zeichensatz, bytes_])
    return "".join(nach_utf8(bytes_, zeichensatz or "") for zeichensatz, bytes_ in zusammen)


def adressen(roh):
    liste = []
    wert = roh.decode("ascii", "surrogateescape")
    try:
        # The strict parser of newer Pythons refuses a comment that holds a comma.
        liste_roh = utils.getaddresses([wert], strict=False)
    except TypeError:
        liste_roh = utils.getaddresses([wert])
    for name, adresse in liste_roh:
        if name or adresse:
            liste.append({"name": wort_dekodieren(als_bytes(name)),
                          "adresse": nach_utf8(als_bytes(adresse))})
    return liste


def hauptwert(roh):
    return roh.split(b";")[0].strip(b" \t\r\n\0\x0b").decode("latin-1").lower()


def parameter(teil, name, kopf):
    """A parameter as our reader reads it: an RFC 2231 value wins over a plain one, of two
    plain ones the first. The result is UTF-8 text, a plain value still with its encoded words
    (returned as bytes so the caller can decode them)."""
    roh = next((wert for feld, wert in teil.raw_items() if feld.strip().lower() == kopf), None)
    if roh is None:
        return None
    # Python hands out a field with 8-bit bytes as a Header object that has lost them; read
    # Latin-1, each byte stays one character.
    hilfe = Message()
    hilfe[kopf] = als_bytes(str(roh)).decode("latin-1")
    try:
        params = hilfe.get_params(header=kopf, unquote=True) or []
    except (IndexError, ValueError, TypeError):
        return None
    eintraege = [wert for schluessel, wert in params[1:] if schluessel.lower() == name]
    for wert in eintraege:
        if isinstance(wert, tuple):
            zeichensatz, _, text = wert
            return nach_utf8(als_bytes(utils.unquote(text)), zeichensatz or "").encode("utf-8")
    for wert in eintraege:
        return als_bytes(wert)
    return None


# ---------------------------------------------------------------------------------------------
# The walk over Python's tree.

def roher_inhalt(teil):
    """The body of a leaf as it was sent; get_payload() would already decode 8-bit text."""
    return als_bytes(teil._payload)


def ist_leer(teil):
    """A piece between two delimiters that holds nothing but whitespace."""
    if list(teil.raw_items()) or teil.is_multipart():
        return False
    return not roher_inhalt(teil).strip(b" \t\r\n")


def ist_container(teil, tiefe):
    """A multipart part that Python could split. Without a boundary, or when no delimiter line
    comes, Python keeps the body whole, and so do we: as one part with the raw body as data."""
    typ = hauptwert(kopf_roh(teil, "Content-Type"))
    return typ.startswith("multipart/") and teil.is_multipart() and \
        tiefe < TIEFSTE_VERSCHACHTELUNG


def kinder(teil):
    return [kind for kind in teil.get_payload() if not ist_leer(kind)]


def nachricht_roh(teil, original):
    """The body of a message/* leaf, which Python has taken apart, written again. Python cannot
    hand out the bytes it read, so the result counts only when the original holds it verbatim,
    followed by the line break of a delimiter or at the very end. Python ends a written
    delivery report with a line break the original gave to the delimiter, so the body without
    that line break is tried as well."""
    for zeilenende in ("\r\n", "\n"):
        puffer = io.BytesIO()
        regeln = compat32.clone(linesep=zeilenende, max_line_length=0)
        BytesGenerator(puffer, mangle_from_=False, policy=regeln).flatten(teil)
        geschrieben = puffer.getvalue()
        trenner = (zeilenende * 2).encode()
        koerper = geschrieben[geschrieben.find(trenner) + len(trenner):] \
            if trenner in geschrieben else b""
        for kandidat in (koerper, koerper.removesuffix(zeilenende.encode())):
            if kandidat + zeilenende.encode() + b"--" in original or original.endswith(kandidat):
                return kandidat, True
    return koerper, False


def transfer_dekodieren(roh, kodierung):
    """Python decodes; the name of the encoding is read as ours reads it, trimmed and in any
    case, where Python would take "base64 " for an unknown encoding."""
    if kodierung == "base64":
        roh = re.sub(rb"\s+", b"", roh)
    hilfe = Message()
    hilfe["Content-Transfer-Encoding"] = kodierung
    hilfe.set_payload(roh.decode("ascii", "surrogateescape"))
    return hilfe.get_payload(decode=True)


def blatt_daten(teil, original):
    """Decoded bytes of a leaf; the second value says whether Python could give them exactly."""
    if teil.is_multipart():
        return nachricht_roh(teil, original)
    roh = roher_inhalt(teil)
    kodierung = kopf_roh(teil, "Content-Transfer-Encoding").decode("latin-1").strip().lower()
    return transfer_dekodieren(roh, kodierung), True


def dateiname(teil):
    for kopf, name in (("content-disposition", "filename"), ("content-type", "name")):
        wert = parameter(teil, name, kopf)
        if wert is not None:
            return wort_dekodieren(wert)
    return None


class Zerlegung:
    def __init__(self, original):
        self.original = original
        self.text = ""
        self.html = ""
        self.teile = []        # {"typ", "daten", "genau"}
        self.anhaenge = []     # entries; "eingebettet" is settled after the walk
        self.eingebettet = {}
        self.inline_ohne_namen = {}  # part number → content id
        self.namen_roh = {}    # part number → name before completion (None: none)
        self.pfade = {}        # part number → path in the filtered tree
        self.text_zweige = {}  # alternative's path → the branch that gave the text
        self.html_zweige = {}  # alternative's path → the branch that gave the HTML

    def laufe(self, teil, zweige, pfad=()):
        """`zweige`: the alternatives around `teil` as (path of the alternative, branch index)."""
        typ = hauptwert(kopf_roh(teil, "Content-Type")) or "text/plain"
        if ist_container(teil, len(pfad)):
            for i, kind in enumerate(kinder(teil)):
                innen = zweige + ((pfad, i),) if typ == "multipart/alternative" else zweige
                self.laufe(kind, innen, pfad + (i,))
            return
        daten, genau = blatt_daten(teil, self.original)
        disposition = hauptwert(kopf_roh(teil, "Content-Disposition"))
        name = dateiname(teil)
        if name == "":
            name = None
        cid = kopf_roh(teil, "Content-ID").decode("latin-1").strip(" \t<>")
        if typ == "message/rfc822" and disposition != "attachment" and name is None:
            name = "Weitergeleitete Nachricht.eml"
        if typ in ("text/plain", "text/html") and disposition != "attachment" and name is None:
            zeichensatz = parameter(teil, "charset", "content-type") or b""
            text = nach_utf8(daten, zeichensatz.decode("utf-8", "surrogateescape"))
            # Per alternative, text and HTML come from the first branch that has any; all
            # other body text is appended in order.
            ansprueche = self.html_zweige if typ == "text/html" else self.text_zweige
            if any(ansprueche.get(alternative, zweig) != zweig for alternative, zweig in zweige):
                return
            for alternative, zweig in zweige:
                ansprueche.setdefault(alternative, zweig)
            if typ == "text/html":
                self.html += text
            else:
                self.text = self.text + "\n\n" + text if self.text else text
            return
        nr = len(self.teile)
        self.teile.append({"typ": typ, "daten": daten, "genau": genau})
        self.pfade[nr] = pfad
        self.namen_roh[nr] = name
        inline_bild = bool(cid) and typ.startswith("image/") and disposition != "attachment"
        if inline_bild:
            self.eingebettet[cid] = nr
            if name is None:
                self.inline_ohne_namen[nr] = cid
        endung = ENDUNGEN.get(typ, "")
        if name is None:
            name = f"Anhang-{nr + 1}.{endung or 'bin'}"
        elif endung and not re.search(r"\.[A-Za-z0-9]{1,6}$", name):
            name += "." + endung
        self.anhaenge.append({"nr": nr, "name": name, "typ": typ, "groesse": len(daten),
                              "eingebettet": False, "_cid": cid if inline_bild else ""})


def cid_muster(cid):
    # A reference ends where a content id cannot go on, so "cid:bild1" is no reference to
    # "bild10".
    return re.compile("cid:" + re.escape(cid) + r"(?![^\s\"'<>();,\\])", re.IGNORECASE)


def zerlege(roh):
    nachricht = BytesParser(policy=compat32).parsebytes(roh)
    zerlegung = Zerlegung(roh)
    zerlegung.laufe(nachricht, ())
    html_vorher = zerlegung.html
    verwiesen = {cid for cid in zerlegung.eingebettet if cid_muster(cid).search(html_vorher)}
    eingefuegt = set()
    if zerlegung.html:
        for cid in sorted(zerlegung.eingebettet, key=len, reverse=True):
            teil = zerlegung.teile[zerlegung.eingebettet[cid]]
            if len(teil["daten"]) > GRENZE_INLINE_BYTES:
                continue
            adresse = "data:{};base64,{}".format(teil["typ"],
                                                 base64.b64encode(teil["daten"]).decode())
            zerlegung.html = cid_muster(cid).sub(lambda _: adresse, zerlegung.html)
            eingefuegt.add(cid)
    anhaenge = []
    for eintrag in zerlegung.anhaenge:
        cid = eintrag.pop("_cid")
        if cid and zerlegung.eingebettet.get(cid) != eintrag["nr"]:
            cid = ""  # a later picture took over this content id
        if eintrag["nr"] in zerlegung.inline_ohne_namen and cid in eingefuegt and cid in verwiesen:
            continue  # shown in the HTML, nothing to offer as a file
        eintrag["eingebettet"] = bool(cid) and cid in verwiesen
        anhaenge.append(eintrag)
    kopf = {
        "subject": wort_dekodieren(kopf_roh(nachricht, "Subject")),
        "date": wort_dekodieren(kopf_roh(nachricht, "Date")),
        "message-id": wort_dekodieren(kopf_roh(nachricht, "Message-ID")),
        "from": adressen(kopf_roh(nachricht, "From")),
        "to": adressen(kopf_roh(nachricht, "To")),
        "cc": adressen(kopf_roh(nachricht, "Cc")),
    }
    ergebnis = {
        "kopf": kopf,
        "text": zerlegung.text,
        "html": zerlegung.html,
        "anhaenge": anhaenge,
        "teile": [{"typ": teil["typ"], "groesse": len(teil["daten"]),
                   "sha256": hashlib.sha256(teil["daten"]).hexdigest()}
                  for teil in zerlegung.teile],
        "eingebettet": dict(zerlegung.eingebettet),
    }
    return ergebnis, zerlegung, nachricht


# ---------------------------------------------------------------------------------------------
# Comparing.

def unterschiede(unser, orakel, pfad=""):
    """Every path where the two values differ, with both values."""
    if isinstance(unser, dict) and isinstance(orakel, dict):
        ergebnis = []
        for schluessel in sorted(set(unser) | set(orakel), key=str):
            unterpfad = f"{pfad}.{schluessel}" if pfad else str(schluessel)
            if schluessel not in unser or schluessel not in orakel:
                ergebnis.append((unterpfad, unser.get(schluessel, "<fehlt>"),
                                 orakel.get(schluessel, "<fehlt>")))
            else:
                ergebnis += unterschiede(unser[schluessel], orakel[schluessel], unterpfad)
        return ergebnis
    if isinstance(unser, list) and isinstance(orakel, list):
        ergebnis = []
        for i in range(max(len(unser), len(orakel))):
            unterpfad = f"{pfad}.{i}" if pfad else str(i)
            if i >= len(unser) or i >= len(orakel):
                ergebnis.append((unterpfad, unser[i] if i < len(unser) else "<fehlt>",
                                 orakel[i] if i < len(orakel) else "<fehlt>"))
            else:
                ergebnis += unterschiede(unser[i], orakel[i], unterpfad)
        return ergebnis
    return [] if unser == orakel else [(pfad, unser, orakel)]


def liegt_unter(pfad, feld):
    return pfad == feld or pfad.startswith(feld + ".")


def beschreibe(pfad, unser, orakel, wer="Orakel"):
    if isinstance(unser, str) and isinstance(orakel, str) and (len(unser) > 60 or len(orakel) > 60
                                                                or "\n" in unser + orakel):
        zeilen = difflib.unified_diff(orakel.splitlines(True), unser.splitlines(True),
                                      wer, "unser", lineterm="", n=1)
        text = "".join(zeile if zeile.endswith("\n") else zeile + "\n" for zeile in zeilen)
        if len(text) > 3000:
            text = text[:3000] + "…\n"
        return f"  {pfad}:\n" + "".join("    " + repr(z)[1:-1] + "\n"
                                        for z in text.splitlines())
    return f"  {pfad}: unser {json.dumps(unser, ensure_ascii=False)[:400]}\n" \
           f"  {' ' * len(pfad)}  {wer} {json.dumps(orakel, ensure_ascii=False)[:400]}\n"


def fuehre_aus(befehl):
    return subprocess.run(befehl, capture_output=True, timeout=120)


def vergleiche_zerlegung(programm, datei, orakel, zerlegung, abweichungen, erwartet):
    name = os.path.basename(datei)
    lauf = fuehre_aus([programm, datei])
    if lauf.returncode != 0:
        return [f"  {programm} {name} endete mit {lauf.returncode}: "
                f"{lauf.stderr.decode(errors='replace')[:500]}\n"], set()
    try:
        unser = json.loads(lauf.stdout)
    except ValueError as fehler:
        return [f"  keine JSON-Ausgabe ({fehler}): {lauf.stdout[:300]!r}\n"], set()
    fehler = []
    for nr, teil in enumerate(zerlegung.teile):
        if not teil["genau"] and not any(liegt_unter(f"teile.{nr}", f) for f in abweichungen):
            fehler.append(f"  teile.{nr}: Python kann die Bytes dieses {teil['typ']}-Teils nicht "
                          "genau wiedergeben; vergleichbar machen oder in ABWEICHUNGEN "
                          "aufnehmen\n")
    benutzt = set()
    for pfad, wert_unser, wert_orakel in unterschiede(unser, orakel):
        feld = next((f for f in abweichungen if liegt_unter(pfad, f)), None)
        if feld is None:
            fehler.append(beschreibe(pfad, wert_unser, wert_orakel))
        else:
            benutzt.add(feld)
    for feld, wert in erwartet.items():
        teil = unser
        try:
            for schritt in feld.split("."):
                teil = teil[int(schritt)] if isinstance(teil, list) else teil[schritt]
        except (KeyError, IndexError, ValueError):
            teil = "<fehlt>"
        fehler += [beschreibe(p, u, o, f"{name[:-4]}.json")
                   for p, u, o in unterschiede(teil, wert, feld)]
    return fehler, benutzt


# ---------------------------------------------------------------------------------------------
# Removing parts.

def baum(teil, pfad=()):
    """The filtered tree as our reader walks it: path → (is a container, part)."""
    knoten = {pfad: (ist_container(teil, len(pfad)), teil)}
    if knoten[pfad][0]:
        for i, kind in enumerate(kinder(teil)):
            knoten.update(baum(kind, pfad + (i,)))
    return knoten


def kopf_bytes(roh):
    enden = [stelle for stelle in (roh.find(b"\r\n\r\n"), roh.find(b"\n\n")) if stelle >= 0]
    return roh[:min(enden)] if enden else roh


def blatt_bytes(teil, original):
    if teil.is_multipart():
        return nachricht_roh(teil, original)[0]
    return roher_inhalt(teil)


def ohne_name(zerlegung, nr):
    # Control characters go: the name stands in a header line and in the note.
    name = re.sub(r"[\x00-\x1f\x7f]", "", zerlegung.namen_roh[nr] or "")
    return name or f"Anhang-{nr + 1}"


def pruefe_entfernen(programm, datei, roh, zerlegung, nachricht, ordner, abweichungen):
    fehler = []
    anzahl = len(zerlegung.teile)
    ausgabe = os.path.join(ordner, "ohne.eml")
    lauf = fuehre_aus([programm, "--ohne", str(anzahl), datei, ausgabe])
    if lauf.returncode != 2 or b"Anhang nicht gefunden" not in lauf.stderr:
        fehler.append(f"  --ohne {anzahl} (gibt es nicht): Ende {lauf.returncode}, "
                      f"stderr {lauf.stderr[:200]!r}, erwartet Ende 2 und "
                      "\"Anhang nicht gefunden\"\n")
    vorher = baum(nachricht)
    vorher_orakel = zerlege(roh)[0]
    for nr in range(anzahl):
        if os.path.exists(ausgabe):
            os.remove(ausgabe)
        lauf = fuehre_aus([programm, "--ohne", str(nr), datei, ausgabe])
        if lauf.returncode != 0 or not os.path.exists(ausgabe):
            fehler.append(f"  --ohne {nr}: Ende {lauf.returncode}, stderr "
                          f"{lauf.stderr.decode(errors='replace')[:300]}\n")
            continue
        with open(ausgabe, "rb") as quelle:
            neu = quelle.read()
        fehler += [f"  --ohne {nr}: {text}\n" for text in
                   pruefe_ohne(roh, neu, nr, zerlegung, vorher, vorher_orakel, lauf.stdout,
                               abweichungen)]
    return fehler


def pruefe_ohne(roh, neu, nr, zerlegung, vorher, vorher_orakel, stdout, abweichungen):
    fehler = []
    name = ohne_name(zerlegung, nr)
    try:
        gemeldet = json.loads(stdout).get("name")
    except (ValueError, AttributeError):
        gemeldet = stdout[:200]
    if gemeldet != name:
        fehler.append(f"gemeldeter Name {gemeldet!r}, erwartet {name!r}")
    pfad = zerlegung.pfade[nr]
    blatt = vorher[pfad][1]
    zeilenende = "\r\n" if kopf_hat_crlf(roh, blatt) else "\n"
    ersatz = ("Content-Type: text/plain; charset=utf-8{nl}"
              "Content-Disposition: attachment; filename=\"{datei}.entfernt.txt\"{nl}"
              "Content-Transfer-Encoding: 8bit{nl}{nl}{text}{nl}").format(
        nl=zeilenende, datei=name.replace('"', "").replace("\\", "\\\\"),
        text=ENTFERNT_TEXT.format(name))
    if ersatz.encode() not in neu:
        fehler.append(f"der Ersatzteil steht nicht Byte für Byte in der Ausgabe: {ersatz!r}")
    nachher = baum(BytesParser(policy=compat32).parsebytes(neu))
    if sorted(nachher) != sorted(vorher):
        fehler.append(f"andere Baumform: vorher {sorted(vorher)}, nachher {sorted(nachher)}")
        return fehler
    for stelle, (container, teil) in sorted(vorher.items()):
        container_neu, teil_neu = nachher[stelle]
        if stelle == pfad:
            fehler += pruefe_ersatz(teil, teil_neu, name, stelle == ())
            continue
        if container != container_neu:
            fehler.append(f"Knoten {stelle}: Container vorher {container}, nachher "
                          f"{container_neu}")
            continue
        if list(teil.raw_items()) != list(teil_neu.raw_items()) or \
                kopf_stelle(roh, teil) != kopf_stelle(neu, teil_neu):
            fehler.append(f"Knoten {stelle}: Kopf verändert: {kopf_stelle(roh, teil)!r} → "
                          f"{kopf_stelle(neu, teil_neu)!r}")
        if not container:
            alt, jetzt = blatt_bytes(teil, roh), blatt_bytes(teil_neu, neu)
            if alt != jetzt and not (alt.rstrip(b"\r\n") == jetzt.rstrip(b"\r\n")
                                     and ohne_schlussgrenze(vorher, stelle)):
                fehler.append(f"Knoten {stelle}: Inhalt verändert ({len(alt)} → "
                              f"{len(jetzt)} Bytes)")
    if pfad != () and not neu.startswith(kopf_bytes(roh)):
        fehler.append("der Kopf der Nachricht ist nicht Byte für Byte erhalten")
    nachher_orakel = zerlege(neu)[0]
    for i, (alt, jetzt) in enumerate(zip(vorher_orakel["teile"], nachher_orakel["teile"])):
        if i == nr:
            text = (ENTFERNT_TEXT.format(name) + zeilenende).encode()
            if jetzt != {"typ": "text/plain", "groesse": len(text),
                         "sha256": hashlib.sha256(text).hexdigest()}:
                fehler.append(f"Teil {i} danach {jetzt}, erwartet die Notiz")
        elif alt != jetzt:
            fehler.append(f"Teil {i} verändert: {alt} → {jetzt}")
    if len(vorher_orakel["teile"]) != len(nachher_orakel["teile"]):
        fehler.append(f"{len(vorher_orakel['teile'])} Teile vorher, "
                      f"{len(nachher_orakel['teile'])} nachher")
    if vorher_orakel["kopf"] != nachher_orakel["kopf"]:
        fehler.append("die Kopfwerte haben sich verändert")
    if vorher_orakel["text"] != nachher_orakel["text"] and "text" not in abweichungen:
        fehler.append("der Text hat sich verändert")
    return fehler


def kopf_stelle(roh, teil):
    """The head of a part as it stands in the message, found from Python's raw fields and the
    start of the body; None when the part has no fields or it cannot be found."""
    felder = list(teil.raw_items())
    if not felder:
        return None
    muster = rb"(?:\r?\n)".join(re.escape(name.encode("latin-1")) + rb":[ \t]*"
                                + re.escape(als_bytes(str(wert))) for name, wert in felder)
    anfang = b"" if teil.is_multipart() else re.escape(roher_inhalt(teil)[:64])
    treffer = re.search(rb"(" + muster + rb"\r?\n)\r?\n" + anfang, roh)
    return treffer.group(1) if treffer else None


def kopf_hat_crlf(roh, blatt):
    kopf = kopf_stelle(roh, blatt)
    return kopf is not None and b"\r\n" in kopf


def ohne_schlussgrenze(vorher, stelle):
    """Whether the leaf at `stelle` is the last one of a container whose closing delimiter is
    missing: Python then gives its final line break to the missing delimiter."""
    if not stelle:
        return False
    eltern = vorher[stelle[:-1]][1]
    return any(isinstance(d, errors.CloseBoundaryNotFoundDefect) for d in eltern.defects)


def pruefe_ersatz(alt, neu, name, ist_wurzel):
    fehler = []
    typ = hauptwert(kopf_roh(neu, "Content-Type"))
    disposition = hauptwert(kopf_roh(neu, "Content-Disposition"))
    dateiname_neu = dateiname(neu)
    if (typ, disposition) != ("text/plain", "attachment"):
        fehler.append(f"Ersatzteil ist {typ}/{disposition}")
    if dateiname_neu != name.replace('"', "") + ".entfernt.txt":
        fehler.append(f"Ersatzteil heißt {dateiname_neu!r}")
    if ist_wurzel:
        # The message itself was the leaf: its own fields stay, only the content fields change.
        def eigene(teil):
            return [(n, w) for n, w in teil.raw_items()
                    if not n.lower().startswith("content-")]
        if eigene(alt) != eigene(neu):
            fehler.append(f"Kopffelder der Nachricht verändert: {eigene(alt)} → {eigene(neu)}")
    return fehler


# ---------------------------------------------------------------------------------------------

def lade_erwartet(datei):
    pfad = datei[:-4] + ".json"
    if not os.path.exists(pfad):
        return {}
    with open(pfad, encoding="utf-8") as quelle:
        return json.load(quelle)


def vergleiche_alle(programm, ordner):
    dateien = sorted(f for f in os.listdir(ordner) if f.endswith(".eml"))
    bekannte = set(dateien)
    tabelle_falsch = False
    for datei, feld, _ in ABWEICHUNGEN:
        if datei not in bekannte:
            print(f"ABWEICHUNGEN nennt {datei}, die es nicht gibt")
            tabelle_falsch = True
    fehlgeschlagen = 0
    benutzt_gesamt = set()
    with tempfile.TemporaryDirectory() as arbeit:
        for datei in dateien:
            pfad = os.path.join(ordner, datei)
            with open(pfad, "rb") as quelle:
                roh = quelle.read()
            abweichungen = [feld for d, feld, _ in ABWEICHUNGEN if d == datei]
            try:
                orakel, zerlegung, nachricht = zerlege(roh)
            except Exception as fehler:  # reported for this file, the run goes on
                fehlgeschlagen += 1
                print(f"FEHLER {datei}\n  das Orakel scheiterte: {fehler!r}")
                continue
            fehler, benutzt = vergleiche_zerlegung(programm, pfad, orakel, zerlegung,
                                                   abweichungen, lade_erwartet(pfad))
            benutzt_gesamt |= {(datei, feld) for feld in benutzt}
            if "ohne" not in abweichungen:
                fehler += pruefe_entfernen(programm, pfad, roh, zerlegung, nachricht, arbeit,
                                           abweichungen)
            if fehler:
                fehlgeschlagen += 1
                print(f"FEHLER {datei}\n" + "".join(fehler), end="")
            else:
                print(f"ok     {datei}")
    for datei, feld, _ in ABWEICHUNGEN:
        if feld != "ohne" and (datei, feld) not in benutzt_gesamt:
            print(f"Hinweis: die Abweichung {datei} / {feld} trat nicht auf")
    print(f"{len(dateien) - fehlgeschlagen} von {len(dateien)} Nachrichten stimmen überein")
    return 1 if fehlgeschlagen or tabelle_falsch else 0


def main():
    argumente = argparse.ArgumentParser(
        description="Compares nevlo-mime-zeigen with an oracle built on Python's email package.")
    argumente.add_argument("--oracle", metavar="DATEI")
    argumente.add_argument("programm", nargs="?")
    argumente.add_argument("ordner", nargs="?")
    argumente = argumente.parse_args()
    if argumente.oracle:
        with open(argumente.oracle, "rb") as quelle:
            orakel, zerlegung, _ = zerlege(quelle.read())
        for nr, teil in enumerate(zerlegung.teile):
            if not teil["genau"]:
                orakel["teile"][nr]["ungenau"] = True
        print(json.dumps(orakel, ensure_ascii=False, indent=1))
        return 0
    if not argumente.programm or not argumente.ordner:
        print("vergleich.py NEVLO-MIME-ZEIGEN ORDNER | --oracle DATEI", file=sys.stderr)
        return 2
    return vergleiche_alle(argumente.programm, argumente.ordner)


if __name__ == "__main__":
    sys.exit(main())
