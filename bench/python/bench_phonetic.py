"""Per-call time of the phonetic coders against jellyfish, as ratios in one run.

Also counts the names whose codes differ: the two libraries define some coders
differently (see the notes printed at the end), so equal speed is the comparison
here, not equal output.
"""

import statistics
import time
from collections.abc import Callable, Sequence

import jellyfish

import vorlith._core as vc
from benchlib import Table, names

SURNAMES = """
Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez Lopez
Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson White Harris
Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott Torres Nguyen Hill
Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter Roberts Gomez Phillips
Evans Turner Diaz Parker Cruz Edwards Collins Reyes Stewart Morris Morales Murphy Cook Rogers
Gutierrez Ortiz Morgan Cooper Peterson Bailey Reed Kelly Howard Ramos Kim Cox Ward Richardson
Watson Brooks Chavez Wood James Bennett Gray Mendoza Ruiz Hughes Price Alvarez Castillo
Sanders Patel Myers Long Ross Foster Jimenez Powell Jenkins Perry Russell Sullivan Bell
Coleman Butler Henderson Barnes Gonzales Fisher Vasquez Simmons Romero Jordan Patterson
Alexander Hamilton Graham Reynolds Griffin Wallace Moreno West Cole Hayes Bryant Herrera
Gibson Ellis Tran Medina Aguilar Stevens Murray Ford Castro Marshall Owens Harrison Fernandez
McDonald Woods Washington Kennedy Wells Vargas Henry Chen Freeman Webb Tucker Guzman Burns
Crawford Olson Simpson Porter Hunter Gordon Mendez Silva Shaw Snyder Mason Dixon Munoz Hunt
Hicks Holmes Palmer Wagner Black Robertson Boyd Rose Stone Salazar Fox Warren Mills Meyer
Rice Schmidt Garza Daniels Ferguson Nichols Stephens Soto Weaver Ryan Gardner Payne Grant
Dunn Kelley Spencer Hawkins Arnold Pierce Vazquez Hansen Peters Santos Hart Bradley Knight
Elliott Cunningham Duncan Armstrong Hudson Carroll Lane Riley Andrews Alvarado Ray Delgado
Berry Perkins Hoffman Johnston Matthews Pena Richards Contreras Willis Carpenter Lawrence
Sandoval Guerrero George Chapman Rios Estrada Ortega Watkins Greene Nunez Wheeler Valdez
Harper Burke Larson Santiago Maldonado Morrison Franklin Carlson Austin Dominguez Carr Lawson
Jacobs OBrien Lynch Singh Vega Bishop Montgomery Oliver Jensen Harvey Williamson Gilbert
Dean Sims Espinoza Howell Li Wong Reid Hanson Le McCoy Garrett Burton Fuller Wang Weber
Welch Rojas Lucas Marquez Fields Park Yang Little Banks Padilla Day Walsh Bowman Schultz
Luna Fowler Mejia Davidson Acosta Brewer May Holland Juarez Newman Pearson Curtis Cortez
Douglas Schneider Joseph Barrett Navarro Figueroa Keller Avila Wade Molina Stanley Hopkins
Campos Barnett Bates Chambers Caldwell Beck Lambert Miranda Byrd Craig Ayala Lowe Frazier
Powers Neal Leonard Gregory Carrillo Sutton Fleming Rhodes Shelton Schwartz Norris Jennings
Watts Duran Walters Cohen McDaniel Moran Parks Steele Vaughn Becker Holt DeLeon Barker Terry
Hale Leon Hail Benson Haynes Horton Miles Lyons Pham Graves Bush Thornton Wolfe Warner Cabrera
McKinney Mann Zimmerman Dawson Lara Fletcher Page McCarthy Love Robles Cervantes Solis
Erickson Reeves Chang Klein Salinas Fuentes Baldwin Daniel Simon Velasquez Hardy Higgins
Aguirre Lin Cummings Chandler Sharp Barber Bowen Ochoa Dennis Robbins Liu Ramsey Francis
Griffith Paul Blair OConnor Cardenas Pacheco Cross Calderon Quinn Moss Swanson Chan Rivas
Khan Rodgers Serrano Fitzgerald Rosales Stevenson Christensen Manning Gill Curry McLaughlin
Harmon McGee Gross Doyle Garner Newton Burgess Reese Walton Blake Trujillo Adkins Brady
Goodman Roman Webster Goodwin Fischer Huang Potter Delacruz Montoya Todd Wu Hines Mullins
Castaneda Malone Cannon Tate Mack Sherman Hubbard Hodges Zhang Guerra Wolf Valencia Saunders
Franco Rowe Gallagher Farmer Hammond Hampton Townsend Ingram Wise Gallegos Clarke Barton
Schroeder Maxwell Waters Logan Camacho Strickland Norman Person Colon Parsons Frank Harrington
Glover Osborne Buchanan Casey Floyd Patton Ibarra Ball Tyler Suarez Bowers Orozco Salas Cobb
Gibbs Andrade Bauer Conner Moody Escobar McGuire Lloyd Mueller Hartman French Kramer McBride
Pope Lindsey Velazquez Norton McCormick Sparks Flynn Yates Hogan Marsh Macias Villanueva
Zamora Pratt Stokes Owen Ballard Lang Brock Villarreal Charles Drake Barrera Cain Patrick
Pineda Burnett Mercado Santana Shepherd Bautista Ali Shaffer Lamb Trevino McKenzie Hess
Beil Olsen Cochran Morton Nash Wilkins Petersen Briggs Shah Roth Nicholson Holloway Lozano
Tymczak Pfister Ashcraft Moskowitz Schwarzenegger Szczepanski Rosenberg Katz Goldstein
Kowalczyk Wojciechowski Ivanov Petrenko Dubois Lefebvre Rossini Esposito Ferreira Carvalho
""".split()


def per_call_one(fn: Callable[[str], object], items: Sequence[str],
                 rounds: int = 7, min_time: float = 0.05) -> float:
    """Median seconds per call of fn over items (many repetitions, best of noise)."""
    loops = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(loops):
            for s in items:
                fn(s)
        if time.perf_counter() - t0 >= min_time:
            break
        loops *= 2
    samples = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        for _ in range(loops):
            for s in items:
                fn(s)
        samples.append((time.perf_counter() - t0) / (loops * len(items)))
    return statistics.median(samples)


ROWS = [
    ("soundex", vc.soundex, "jellyfish soundex", jellyfish.soundex),
    ("nysiis", vc.nysiis, "jellyfish nysiis", jellyfish.nysiis),
    ("metaphone", vc.metaphone, "jellyfish metaphone", jellyfish.metaphone),
    ("mra", vc.mra, "jellyfish match_rating_codex", jellyfish.match_rating_codex),
]


def differences(ours: Callable[[str], str], theirs: Callable[[str], str],
                items: Sequence[str]) -> list[tuple[str, str, str]]:
    out = []
    for s in dict.fromkeys(items):
        o, t = ours(s), theirs(s)
        if o != t:
            out.append((s, o, t))
    return out


def letters_only(items: Sequence[str]) -> list[str]:
    # jellyfish's MRA refuses anything but letters, so its rows get the names unspaced.
    return ["".join(c for c in s if c.isalpha()) for s in items]


def main() -> None:
    inputs = {"surnames": SURNAMES, "full names": names(400)}
    table = Table("Phonetic coders: per-call time, ours / theirs", "phonetic.csv")
    for label, items in inputs.items():
        for name, ours, peer, theirs in ROWS:
            used = letters_only(items) if name == "mra" else items
            table.add(f"{name} ({label})", per_call_one(ours, used),
                      {peer: per_call_one(theirs, used)})
        unspaced = letters_only(items)
        pairs = list(zip(unspaced, unspaced[1:] + unspaced[:1]))
        table.add(f"mra_compare ({label})",
                  per_call_one(lambda p: vc.mra_compare(*p), pairs),
                  {"jellyfish match_rating_comparison":
                   per_call_one(lambda p: jellyfish.match_rating_comparison(*p), pairs)})
    table.show()

    print("\nNames whose codes differ (ours vs jellyfish):")
    for label, items in inputs.items():
        for name, ours, _, theirs in ROWS:
            used = letters_only(items) if name == "mra" else items
            diff = differences(ours, theirs, used)
            unique = len(dict.fromkeys(used))
            examples = ", ".join(f"{s!r}: {o} vs {t}" for s, o, t in diff[:4])
            print(f"  {name:<10} {label:<11} {len(diff):>4} of {unique:<4} {examples}")


if __name__ == "__main__":
    main()
