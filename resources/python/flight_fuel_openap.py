# /// script
# dependencies = ["polars>=2,<3", "openap>=2.6,<3"]
# ///
"""Flight fuel, block fuel, CO2 and payload with the OpenAP performance models.

Row 2 holds the assumptions, row 4 the header, and from row 5 down one flight
per row (aircraft type, origin, destination, and optionally cruise altitude,
payload and cruise TAS) until column A is empty."""
import math

import tessarolune as qx

TITLE = "Flight Fuel, Block Fuel & Payload-Range (OpenAP)"
HEADER = ["Aircraft", "From", "To", "Cruise alt (ft)", "Payload (kg)", "Cruise TAS (kt)", "GC (nm)", "Track (nm)",
          "Time (h)", "TOW (kg)", "Trip fuel (kg)", "Taxi (kg)", "Contingency (kg)", "Alternate (kg)", "Reserve (kg)",
          "Block fuel (kg)", "CO2 (kg)", "kg/nm", "Pax (est)", "Status"]
ASSUMPTIONS = [("Route factor", 1, 1.05), ("Taxi (min)", 3, 12.0), ("Contingency %", 5, 5.0),
               ("Alternate (nm)", 7, 200.0), ("Reserve (min)", 9, 30.0)]
SAMPLES = [("A320", "EHAM", "LEMD"), ("A320", "EGLL", "LIRF"), ("B77W", "EHAM", "KJFK"), ("A359", "EGLL", "WSSS")]
NOTES = ["Block = taxi + trip + contingency + alternate + final reserve.",
         "TOW is solved from OEW + payload + fuel (fuel depends on weight, and vice versa).",
         "Leave Payload blank for a typical load; if it won't fit MTOW it is cut back to what will."]

STEP_H = 0.1
CLIMB_FPM, CLIMB_KT = 2000.0, 300.0
DESCENT_FPM, DESCENT_KT = -1500.0, 290.0
BAND_FT = 1500.0
ALTERNATE_FT, ALTERNATE_MACH = 20000.0, 0.70
RESERVE_FT, RESERVE_KT = 1500.0, 220.0
FUEL_KG_PER_L = 0.8
KG_PER_PAX = 100.0


def is_empty(v):
    return v is None or (isinstance(v, str) and not v.strip())


def number(v):
    """The cell as a float; missing when empty, not a number, NaN or infinite."""
    if is_empty(v) or isinstance(v, bool):
        return None
    try:
        x = float(v)
    except (TypeError, ValueError):
        return None
    return x if math.isfinite(x) else None


def assumption(label, col, default):
    """Writes the label; a missing value is seeded with the default, which is used."""
    qx.set(2, col, label)
    value = number(qx.get(2, col + 1))
    if value is None:
        qx.set(2, col + 1, default)
        return default
    return value


def burn(fuelflow, mass, hours, tas, alt, vs):
    """Fuel burnt over `hours` from `mass`, in slices of at most 0.1 h."""
    if hours <= 0:
        return 0.0
    n = max(math.ceil(hours / STEP_H), 1)
    dt = hours / n
    used = 0.0
    for _ in range(n):
        flow = float(fuelflow.enroute(mass=mass, tas=tas, alt=alt, vs=vs))
        fuel = flow * dt * 3600.0
        used += fuel
        mass -= fuel
    return used


def fly(ctx, tow):
    """The mission at a take-off weight: trip, taxi, contingency, alternate, reserve."""
    alt, tas, track = ctx["alt"], ctx["tas"], ctx["track"]
    band = max(alt - BAND_FT, 0.0)
    middle = (alt + BAND_FT) / 2.0
    climb_h = band / CLIMB_FPM / 60.0
    descent_h = band / -DESCENT_FPM / 60.0
    cruise_nm = max(track - CLIMB_KT * climb_h - DESCENT_KT * descent_h, 0.0)
    cruise_h = cruise_nm / tas if tas > 0 else 0.0
    ff = ctx["fuelflow"]
    mass = tow
    climb = burn(ff, mass, climb_h, CLIMB_KT, middle, CLIMB_FPM)
    mass -= climb
    cruise = burn(ff, mass, cruise_h, tas, alt, 0.0)
    mass -= cruise
    descent = burn(ff, mass, descent_h, DESCENT_KT, middle, DESCENT_FPM)
    trip = climb + cruise + descent
    landing = tow - trip
    taxi = ctx["idle_flow"] * ctx["engines"] * ctx["taxi_min"] * 60.0
    contingency = trip * ctx["contingency_pct"] / 100.0
    alt_tas = ctx["alternate_tas"]
    alternate_h = ctx["alternate_nm"] / alt_tas if alt_tas > 0 else 0.0
    alternate = burn(ff, landing, alternate_h, alt_tas, ALTERNATE_FT, 0.0)
    reserve = burn(ff, landing, ctx["reserve_min"] / 60.0, RESERVE_KT, RESERVE_FT, 0.0)
    block = taxi + trip + contingency + alternate + reserve
    return {"trip": trip, "time": climb_h + cruise_h + descent_h, "landing": landing, "taxi": taxi,
            "contingency": contingency, "alternate": alternate, "reserve": reserve, "block": block,
            "takeoff_fuel": block - taxi}


def estimate(openap, ac_code, origin, destination, alt_in, payload_in, tas_in, a):
    from openap import aero, nav, prop

    ac = prop.aircraft(ac_code)
    start, end = nav.airport(origin), nav.airport(destination)
    if start is None:
        raise ValueError("unknown airport " + origin)
    if end is None:
        raise ValueError("unknown airport " + destination)
    gc = aero.distance(start["lat"], start["lon"], end["lat"], end["lon"]) / aero.nm
    track = gc * a["route_factor"]
    alt = alt_in if alt_in is not None else ac["cruise"]["height"] / aero.ft
    tas = tas_in if tas_in is not None else aero.mach2tas(ac["cruise"]["mach"], alt * aero.ft) / aero.kts
    payload = payload_in if payload_in is not None else ac["pax"]["low"] * KG_PER_PAX
    engine = prop.engine(ac["engine"]["default"])
    co2_per_kg = float(openap.Emission(ac_code).co2(1.0)) / 1000.0
    capacity = ac["mfc"] * FUEL_KG_PER_L
    ctx = {"alt": alt, "tas": tas, "track": track, "fuelflow": openap.FuelFlow(ac_code),
           "idle_flow": engine["ff_idl"], "engines": ac["engine"]["number"], "taxi_min": a["taxi_min"],
           "contingency_pct": a["contingency_pct"], "alternate_nm": a["alternate_nm"],
           "alternate_tas": aero.mach2tas(ALTERNATE_MACH, ALTERNATE_FT * aero.ft) / aero.kts,
           "reserve_min": a["reserve_min"]}
    oew, mtow, mlw = ac["oew"], ac["mtow"], ac["mlw"]
    tow = oew + payload + 0.30 * mtow
    for _ in range(30):
        nxt = oew + payload + fly(ctx, tow)["takeoff_fuel"]
        if abs(nxt - tow) < 10.0:
            tow = nxt
            break
        tow = nxt
    mission = fly(ctx, tow)
    warnings = []
    if tow > mtow:
        tow = mtow
        mission = fly(ctx, tow)
        payload = tow - oew - mission["takeoff_fuel"]
        warnings.append("payload-limited by MTOW")
    if mission["takeoff_fuel"] > capacity:
        warnings.append("fuel>capacity")
    if mission["landing"] > mlw:
        warnings.append("LW>MLW")
    if payload < 0:
        warnings.append("out of range")
    m = mission
    return [int(round(alt)), int(round(payload)), round(tas, 1), round(gc, 1), round(track, 1), round(m["time"], 2),
            int(round(tow)), int(round(m["trip"])), int(round(m["taxi"])), int(round(m["contingency"])),
            int(round(m["alternate"])), int(round(m["reserve"])), int(round(m["block"])),
            int(round((m["taxi"] + m["trip"]) * co2_per_kg)), round(m["trip"] / track, 2) if track else None,
            int(round(payload / KG_PER_PAX)), "; ".join(warnings) if warnings else "ok"]


def main():
    a = dict(zip(("route_factor", "taxi_min", "contingency_pct", "alternate_nm", "reserve_min"),
                 (assumption(label, col, default) for label, col, default in ASSUMPTIONS)))
    rows = []
    row = 5
    while not is_empty(qx.get(row, 1)):
        rows.append([qx.get(row, c) for c in range(1, 7)])
        row += 1
    if not rows:
        for i, sample in enumerate(SAMPLES):
            for c, v in enumerate(sample, start=1):
                qx.set(5 + i, c, v)
            rows.append(list(sample) + [None, None, None])

    qx.set(1, 1, TITLE)
    for c, text in enumerate(HEADER, start=1):
        qx.set(4, c, text)

    done = 0
    for i, (ac, origin, destination, alt, payload, tas) in enumerate(rows):
        at = 5 + i
        try:
            import openap

            out = estimate(openap, str(ac).strip(), str(origin or "").strip().upper(),
                           str(destination or "").strip().upper(), number(alt), number(payload), number(tas), a)
            for c, v in enumerate(out, start=4):
                qx.set(at, c, v)
            done += 1
        except Exception as error:  # one flight's failure never stops the others
            qx.set(at, 20, "error: " + str(error))

    notes_at = 5 + len(rows) + 1
    for j, note in enumerate(NOTES):
        qx.set(notes_at + j, 1, note)
    print("OpenAP: estimated %d of %d flight(s). Edit any assumption or input and re-run." % (done, len(rows)))


main()
