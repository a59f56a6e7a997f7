#!/usr/bin/env python3
"""Writes the example files of `make run` into examples/: synthetic person and company names.

people_a.txt / companies_a.txt hold clean names; people_b.txt / companies_b.txt hold, in
shuffled order, a damaged copy of most of them (typos, abbreviations, transpositions, changes
of case and punctuation) and some names that occur only there. persons.csv is a table of
person records (given name, surname, date of birth, street address, postcode) in which
about a third of the people occur more than once, with typos, transposed letters,
nicknames, given name and surname swapped, day and month swapped and missing values; its
entity_id column says which records are one person. The seed is fixed, so running the
script again gives the same files:

    python3 scripts/make_examples.py [OUTPUT_DIR]
"""

from __future__ import annotations

import csv
import random
import sys
from pathlib import Path

SEED = 20261212
PEOPLE, COMPANIES = 1200, 800
SHARED = 0.75  # fraction of the A names that reappear, damaged, in B

FIRST = """James Mary Robert Patricia John Jennifer Michael Linda William Elizabeth David Barbara
Richard Susan Joseph Jessica Thomas Sarah Charles Karen Christopher Lisa Daniel Nancy Matthew
Margaret Anthony Sandra Mark Ashley Donald Dorothy Steven Kimberly Andrew Emily Paul Donna Joshua
Michelle Kenneth Carol Kevin Amanda Brian Melissa George Deborah Edward Stephanie Ronald Rebecca
Timothy Sharon Jason Laura Jeffrey Cynthia Ryan Kathleen Jacob Amy Gary Angela Nicholas Helen
Eric Anna Jonathan Brenda Stephen Pamela Larry Nicole Justin Emma Scott Samantha Benjamin
Katherine Samuel Christine Gregory Debra Alexander Rachel Frank Catherine Patrick Carolyn
Raymond Janet Jack Ruth Dennis Maria Jerry Heather Tyler Diane Aaron Virginia Jose Julie Henry
Joyce Adam Victoria Douglas Olivia Nathan Kelly Peter Christina Zachary Lauren Kyle Joan
Walter Evelyn Harold Judith Jeremy Megan Ethan Cheryl Carl Andrea Keith Hannah Roger Martha
Gerald Jacqueline Christian Frances Terry Gloria Sean Ann Arthur Teresa Austin Kathryn Noah
Sara Lawrence Janice Jesse Jean Joe Alice Bryan Madison Billy Doris Jordan Abigail Albert Julia
Dylan Judy Bruce Grace Willie Denise Gabriel Amber Alan Marilyn Juan Beverly Logan Danielle
Wayne Theresa Ralph Sophia Roy Marie Eugene Diana Randy Brittany Vincent Natalie Russell Isabella
Louis Charlotte Philip Rose Bobby Alexis Johnny Kayla Bradley Lena Stefan Jürgen Zoë François
Søren Miloš Agnieszka Björn""".split()

LAST = """Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez Lopez
Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson White Harris
Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott Torres Nguyen Hill
Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter Roberts Gomez Phillips Evans
Turner Diaz Parker Cruz Edwards Collins Reyes Stewart Morris Morales Murphy Cook Rogers Gutierrez
Ortiz Morgan Cooper Peterson Bailey Reed Kelly Howard Ramos Kim Cox Ward Richardson Watson Brooks
Chavez Wood James Bennett Gray Mendoza Ruiz Hughes Price Alvarez Castillo Sanders Patel Myers
Long Ross Foster Jimenez Powell Jenkins Perry Russell Sullivan Bell Coleman Butler Henderson
Barnes Gonzales Fisher Vasquez Simmons Romero Jordan Patterson Alexander Hamilton Graham
Reynolds Griffin Wallace Moreno West Cole Hayes Bryant Herrera Gibson Ellis Tran Medina Aguilar
Stevens Murray Ford Castro Marshall Owens Harrison Fernandez McDonald Woods Washington Kennedy
Wells Vargas Henry Chen Freeman Webb Tucker Guzman Burns Crawford Olson Simpson Porter Hunter
Gordon Mendez Silva Shaw Snyder Mason Dixon Munoz Hunt Hicks Holmes Palmer Wagner Black Robertson
Müller Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann Kowalski Nowak
Dubois Lefèvre Rossi Russo Ferrari Novák Jensen Nielsen Johansson O'Brien O'Connor MacLeod""".split()

# Clerks' abbreviations of given names, as in old registers.
GIVEN_ABBREVIATIONS = {
    "William": "Wm.", "Charles": "Chas.", "Robert": "Robt.", "James": "Jas.",
    "Thomas": "Thos.", "George": "Geo.", "Joseph": "Jos.", "Edward": "Edw.",
    "Richard": "Richd.", "Benjamin": "Benj.", "Samuel": "Saml.", "Alexander": "Alex.",
}  # fmt: skip

BRAND = """Acme Apex Summit Pioneer Northwind Bluewater Redwood Silverline Ironbridge Goldcrest
Evergreen Horizon Keystone Lakeside Meridian Oakridge Pinnacle Riverside Sterling Trident
Unity Vanguard Westfield Crescent Falcon Granite Harbor Liberty Maple Orion Phoenix Quantum
Sapphire Titan Venture Willow Zenith Atlas Beacon Cascade Delta Eagle Frontier Global Heritage
Imperial Juniper Kingston Legacy Monarch Nova Oasis Premier Royal Sierra Triumph Union Vertex
Alpine Boulder Canyon Dover Everest Fairview Glacier Highland Ivory Jasper""".split()

TRADE = """Industrial Supply|Logistics|Software|Construction|Foods|Pharmaceuticals|Consulting
|Manufacturing|Engineering|Financial Services|Insurance|Media|Energy|Textiles|Electronics
|Medical Devices|Paper Products|Chemicals|Marine Services|Data Systems|Holdings|Trading
|Technologies|Instruments|Motors|Packaging|Property Management|Freight|Analytics|Brewing
""".replace("\n", "").split("|")

LEGAL = ["Inc.", "Corporation", "LLC", "Ltd", "GmbH", "Company", "& Co.", "Group", "AG", "plc", ""]

COMPANY_ABBREVIATIONS = {
    "Corporation": "Corp.", "Company": "Co.", "Incorporated": "Inc.", "Limited": "Ltd.",
    "International": "Intl", "Manufacturing": "Mfg.", "Services": "Svcs", "Technologies": "Tech",
    "Systems": "Sys.", "Engineering": "Eng.", "Industrial": "Ind.", "Brothers": "Bros.",
    "Associates": "Assoc.", "Management": "Mgmt", "Pharmaceuticals": "Pharma", "and": "&",
}  # fmt: skip

# Neighbours on a QWERTY keyboard, for slips of the finger.
KEYBOARD = {
    "q": "wa", "w": "qes", "e": "wrd", "r": "etf", "t": "ryg", "y": "tuh", "u": "yij",
    "i": "uok", "o": "ipl", "p": "ol", "a": "qsz", "s": "adw", "d": "sfe", "f": "dgr",
    "g": "fht", "h": "gjy", "j": "hku", "k": "jli", "l": "ko", "z": "xa", "x": "zc",
    "c": "xv", "v": "cb", "b": "vn", "n": "bm", "m": "n",
}  # fmt: skip


def typo(rng: random.Random, text: str) -> str:
    """One slip: a neighbouring key, a dropped, doubled or swapped letter."""
    positions = [i for i, ch in enumerate(text) if ch.isalpha()]
    if len(positions) < 3:
        return text
    i = rng.choice(positions[1:])  # the first letter is rarely wrong
    kind = rng.choice(("neighbour", "drop", "double", "swap"))
    if kind == "neighbour" and text[i].lower() in KEYBOARD:
        new = rng.choice(KEYBOARD[text[i].lower()])
        return text[:i] + (new.upper() if text[i].isupper() else new) + text[i + 1 :]
    if kind == "drop":
        return text[:i] + text[i + 1 :]
    if kind == "double":
        return text[: i + 1] + text[i] + text[i + 1 :]
    if i + 1 < len(text) and text[i + 1].isalpha():
        return text[:i] + text[i + 1] + text[i] + text[i + 2 :]
    return text


def damage_person(rng: random.Random, first: str, last: str) -> str:
    roll = rng.random()
    if roll < 0.12 and first in GIVEN_ABBREVIATIONS:
        first = GIVEN_ABBREVIATIONS[first]
    elif roll < 0.25:
        first = first[0] + "."
    name = f"{first} {last}"
    if rng.random() < 0.6:
        name = typo(rng, name)
    if rng.random() < 0.15:
        name = typo(rng, name)
    style = rng.random()
    if style < 0.2:
        name = ", ".join(reversed(name.split(" ", 1)))  # "Smith, John"
    elif style < 0.3:
        name = name.upper()
    elif style < 0.35:
        name = name.lower()
    return name


def damage_company(rng: random.Random, name: str) -> str:
    words = name.split()
    if rng.random() < 0.5:
        words = [COMPANY_ABBREVIATIONS.get(w, w) if rng.random() < 0.7 else w for w in words]
    text = " ".join(words)
    roll = rng.random()
    if roll < 0.25:  # legal form dropped or changed
        for suffix in LEGAL:
            if suffix and text.endswith(" " + suffix):
                text = text.removesuffix(" " + suffix)
                if roll < 0.1:
                    text += " " + rng.choice([s for s in LEGAL if s and s != suffix])
                break
    elif roll < 0.35:
        text = text.replace(" Inc.", ", Inc").replace(" Ltd", ", Ltd").replace("LLC", "L.L.C.")
    if rng.random() < 0.6:
        text = typo(rng, text)
    style = rng.random()
    if style < 0.15:
        text = text.upper()
    elif style < 0.2:
        text = text.lower()
    return text


def people(rng: random.Random) -> tuple[list[str], list[str]]:
    pairs = sorted({(rng.choice(FIRST), rng.choice(LAST)) for _ in range(PEOPLE * 3)})
    rng.shuffle(pairs)
    pairs = pairs[: PEOPLE * 2]
    a, only_b = pairs[:PEOPLE], pairs[PEOPLE : PEOPLE + int(PEOPLE * (1 - SHARED))]
    b = [damage_person(rng, f, l) for f, l in rng.sample(a, int(PEOPLE * SHARED))]
    b += [f"{f} {l}" for f, l in only_b]
    rng.shuffle(b)
    return [f"{f} {l}" for f, l in a], b


def companies(rng: random.Random) -> tuple[list[str], list[str]]:
    names = sorted(
        {" ".join(filter(None, (rng.choice(BRAND), rng.choice(TRADE), rng.choice(LEGAL))))
         for _ in range(COMPANIES * 3)}
    )  # fmt: skip
    rng.shuffle(names)
    a = names[:COMPANIES]
    only_b = names[COMPANIES : COMPANIES + int(COMPANIES * (1 - SHARED))]
    b = [damage_company(rng, n) for n in rng.sample(a, int(COMPANIES * SHARED))] + only_b
    rng.shuffle(b)
    return a, b


PERSONS = 2000  # people; with their duplicates about 3000 records
STREETS = """High Church Station Mill Park Victoria Green Manor Kings Queens Albert
Bridge School North South West Chapel Elm Oak Cedar Meadow Grove Orchard Spring Castle
Market Windsor London York Garden""".split()
STREET_KINDS = ["Street", "Road", "Lane", "Avenue", "Close", "Way", "Drive", "Place"]
STREET_ABBREVIATIONS = {"Street": "St", "Road": "Rd", "Lane": "Ln", "Avenue": "Ave",
                        "Close": "Cl", "Drive": "Dr", "Place": "Pl"}  # fmt: skip
NICKNAMES = {
    "Robert": "Bob", "William": "Bill", "Richard": "Dick", "James": "Jim", "John": "Jack",
    "Margaret": "Peggy", "Elizabeth": "Liz", "Katherine": "Kate", "Michael": "Mike",
    "Thomas": "Tom", "Joseph": "Joe", "Charles": "Charlie", "Christopher": "Chris",
    "Daniel": "Dan", "Matthew": "Matt", "Anthony": "Tony", "Jennifer": "Jenny",
    "Patricia": "Pat", "Susan": "Sue", "Deborah": "Debbie", "Rebecca": "Becky",
    "Alexander": "Alex", "Samuel": "Sam", "Benjamin": "Ben", "Nicholas": "Nick",
    "Andrew": "Andy", "Edward": "Ed", "Timothy": "Tim", "Victoria": "Vicky",
}  # fmt: skip


def person(rng: random.Random) -> dict[str, str]:
    year, month, day = rng.randint(1930, 2006), rng.randint(1, 12), rng.randint(1, 28)
    area = f"{rng.choice('ABCDEGHKLMNPRSTW')}{rng.choice('ABCDEGHKLMNPRSTW')}{rng.randint(1, 29)}"
    return {
        "first_name": rng.choice(FIRST), "surname": rng.choice(LAST),
        "dob": f"{year}-{month:02d}-{day:02d}",
        "address": f"{rng.randint(1, 180)} {rng.choice(STREETS)} {rng.choice(STREET_KINDS)}",
        "postcode": f"{area} {rng.randint(1, 9)}{rng.choice('ABDEFGHJLNPQRSTUWXYZ')}"
                    f"{rng.choice('ABDEFGHJLNPQRSTUWXYZ')}",
    }  # fmt: skip


def damage_record(rng: random.Random, rec: dict[str, str]) -> dict[str, str]:
    """A second record of the same person: two or three of the usual clerical faults."""
    rec = dict(rec)
    for _ in range(rng.choice((1, 2, 2, 3))):
        fault = rng.random()
        if fault < 0.25:
            column = rng.choice(("first_name", "surname", "surname", "address"))
            rec[column] = typo(rng, rec[column])
        elif fault < 0.35 and rec["first_name"] in NICKNAMES:
            rec["first_name"] = NICKNAMES[rec["first_name"]]
        elif fault < 0.42:
            rec["first_name"], rec["surname"] = rec["surname"], rec["first_name"]
        elif fault < 0.52 and rec["dob"]:
            y, m, d = rec["dob"].split("-")
            if int(d) <= 12:
                rec["dob"] = f"{y}-{d}-{m}"
            else:
                rec["dob"] = f"{y}-{m}-{int(d) + rng.choice((-1, 1)):02d}"
        elif fault < 0.62:
            words = rec["address"].split()
            if words and words[-1] in STREET_ABBREVIATIONS:
                words[-1] = STREET_ABBREVIATIONS[words[-1]]
            rec["address"] = " ".join(words)
        elif fault < 0.72:
            rec["postcode"] = rec["postcode"].replace(" ", "") if rng.random() < 0.5 else ""
        elif fault < 0.85:
            rec[rng.choice(("dob", "address", "postcode", "first_name"))] = ""
        else:
            rec["surname"] = rec["surname"].upper() if rng.random() < 0.5 else rec["surname"].lower()
    return rec


def persons(rng: random.Random) -> list[list[str]]:
    """The rows of persons.csv (header first), records in shuffled order."""
    records = []
    for entity in range(PERSONS):
        rec = person(rng)
        copies = 1 + (rng.random() < 0.35) + (rng.random() < 0.12)
        records.append((entity, rec))
        records += [(entity, damage_record(rng, rec)) for _ in range(copies - 1)]
    rng.shuffle(records)
    columns = ["first_name", "surname", "dob", "address", "postcode"]
    rows = [["id", *columns, "entity_id"]]
    for k, (entity, rec) in enumerate(records, start=1):
        rows.append([f"r{k:05d}", *(rec[c] for c in columns), f"e{entity:05d}"])
    return rows


def main() -> None:
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "examples")
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(SEED)
    for stem, (a, b) in (("people", people(rng)), ("companies", companies(rng))):
        (out / f"{stem}_a.txt").write_text("\n".join(a) + "\n", encoding="utf-8")
        (out / f"{stem}_b.txt").write_text("\n".join(b) + "\n", encoding="utf-8")
        print(f"{out}/{stem}_a.txt: {len(a)} lines, {stem}_b.txt: {len(b)} lines")
    # A generator of its own, so that the files above stay as they were.
    rows = persons(random.Random(SEED + 1))
    with open(out / "persons.csv", "w", encoding="utf-8", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
    print(f"{out}/persons.csv: {len(rows) - 1} records")


if __name__ == "__main__":
    main()
