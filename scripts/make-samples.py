#!/usr/bin/env python3
"""Writes the sample databases of samples/ (deterministic: the same files on every run).

geo.db    cities of eight countries: country > region > city, a few thousand rows, no logon.
sales.db  shops in those cities, read with the logon analyst / lovsample (declared in engine_logon as
          a salted PBKDF2-HMAC-SHA256 hash, never in the clear), and a parameter "Channel" that selects
          the shops by their sales channel (declared in engine_parameters).
"""
import hashlib
import os
import random
import sqlite3
import sys

COUNTRIES = {
    "Australia": ["New South Wales", "Queensland", "Tasmania", "Victoria", "Western Australia"],
    "Brazil": ["Bahia", "Minas Gerais", "Parana", "Rio de Janeiro", "Sao Paulo"],
    "Canada": ["Alberta", "British Columbia", "Manitoba", "Ontario", "Quebec"],
    "France": ["Bretagne", "Normandie", "Occitanie", "Provence", "Ile-de-France"],
    "Germany": ["Bayern", "Berlin", "Hessen", "Sachsen", "Thueringen"],
    "India": ["Gujarat", "Kerala", "Punjab", "Rajasthan", "Tamil Nadu"],
    "Japan": ["Hokkaido", "Kanto", "Kansai", "Kyushu", "Tohoku"],
    "Kenya": ["Coast", "Central", "Nairobi", "Rift Valley", "Western"],
}
CITIES_PER_REGION = 80
SYLLABLES = ["ba", "ren", "to", "mi", "sal", "kor", "ve", "lin", "da", "mor", "ta", "ny", "gar", "le", "su",
             "pra", "an", "del", "ho", "ri", "zan", "ko", "bel", "fa"]
CHANNELS = ["Online", "Retail", "Wholesale"]


def city_names(rng, count):
    names = set()
    while len(names) < count:
        name = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
        names.add(name.capitalize() + rng.choice(["", " Falls", " Bay", "ville", "burg", " Hill", "ton"]))
    return sorted(names)


def write(path, script, rows):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(script)
    for table, values in rows:
        marks = ",".join("?" * len(values[0]))
        db.executemany(f"INSERT INTO {table} VALUES ({marks})", values)
    db.commit()
    db.execute("VACUUM")
    db.close()


def main(folder):
    rng = random.Random(20261226)
    cities = []
    for country, regions in COUNTRIES.items():
        for region in regions:
            for name in city_names(rng, CITIES_PER_REGION):
                cities.append((country, region, name, rng.randint(2, 4000) * 250))
    write(os.path.join(folder, "geo.db"),
          "CREATE TABLE city(country TEXT NOT NULL, region TEXT NOT NULL, city TEXT NOT NULL, population INTEGER);",
          [("city", cities)])

    shops = []
    for country, region, name, _ in cities[::7]:
        for channel in CHANNELS:
            if rng.random() < 0.6:
                shops.append((country, region, name, f"{name} {channel} {rng.randint(1, 99)}", channel))
    salt = b"ktlov-sample-salt"
    iterations = 100000
    digest = hashlib.pbkdf2_hmac("sha256", b"lovsample", salt, iterations)
    write(os.path.join(folder, "sales.db"),
          "CREATE TABLE shop(country TEXT, region TEXT, city TEXT, shop TEXT, channel TEXT);"
          "CREATE TABLE engine_logon(user_name TEXT, salt BLOB, password_hash BLOB, iterations INTEGER);"
          "CREATE TABLE engine_parameters(table_name TEXT, parameter_name TEXT, column_name TEXT,"
          " value_type TEXT, prompt_text TEXT);",
          [("shop", shops),
           ("engine_logon", [("analyst", salt, digest, iterations)]),
           ("engine_parameters", [("shop", "Channel", "channel", "String", "Sales channel")])])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples"))
