# /// script
# dependencies = ["polars>=2,<3"]
# ///
"""Black-Scholes-Merton option pricer with Greeks and implied volatility.

Row 2 holds the assumptions, row 4 the header, and from row 5 down one option
per row until column A is empty. Leave Vol blank and give a Market price to
solve the implied volatility. Results are written back as plain values."""
import math

import tessarolune as qx

TITLE = "Black-Scholes-Merton \u2014 Price, Greeks & Implied Vol"
HEADER = ["Option", "Type", "Spot", "Strike", "Days", "Vol", "Market price", "Vol used", "Model price", "Delta",
          "Gamma", "Vega (/pt)", "Theta (/day)", "Rho (/1%)", "d1", "d2", "Moneyness", "Status"]
ASSUMPTIONS = [("Risk-free rate", 1, 0.05), ("Dividend yield", 3, 0.00), ("Days per year", 5, 365.0)]
SAMPLES = [("ATM call", "call", 100, 100, 365, 0.20, None),
           ("ATM put", "put", 100, 100, 365, 0.20, None),
           ("OTM call (solve IV)", "call", 100, 110, 180, None, 3.50),
           ("ITM put", "put", 100, 110, 90, 0.25, None)]
NOTES = ["Leave Vol blank and give a Market price to solve implied vol; give Vol to price it.",
         "Vega is per 1 vol point, theta per calendar day, rho per 1 percentage point of rate."]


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


def cdf(x):
    return 0.5 * (1.0 + math.erf(x / math.sqrt(2.0)))


def pdf(x):
    return math.exp(-x * x / 2.0) / math.sqrt(2.0 * math.pi)


def d1_d2(s, k, t, r, q, sigma):
    d1 = (math.log(s / k) + (r - q + sigma * sigma / 2.0) * t) / (sigma * math.sqrt(t))
    return d1, d1 - sigma * math.sqrt(t)


def price(put, s, k, t, r, q, sigma):
    if t <= 0 or sigma <= 0:
        return max(k - s, 0.0) if put else max(s - k, 0.0)
    d1, d2 = d1_d2(s, k, t, r, q, sigma)
    if put:
        return k * math.exp(-r * t) * cdf(-d2) - s * math.exp(-q * t) * cdf(-d1)
    return s * math.exp(-q * t) * cdf(d1) - k * math.exp(-r * t) * cdf(d2)


def greeks(put, s, k, t, r, q, sigma, dpy):
    if t <= 0 or sigma <= 0:
        return dict(delta=0.0, gamma=0.0, vega=0.0, theta=0.0, rho=0.0, d1=0.0, d2=0.0)
    d1, d2 = d1_d2(s, k, t, r, q, sigma)
    eq, er = math.exp(-q * t), math.exp(-r * t)
    gamma = eq * pdf(d1) / (s * sigma * math.sqrt(t))
    vega = s * eq * pdf(d1) * math.sqrt(t) / 100.0
    decay = -s * eq * pdf(d1) * sigma / (2.0 * math.sqrt(t))
    if put:
        delta = -eq * cdf(-d1)
        theta = (decay + r * k * er * cdf(-d2) - q * s * eq * cdf(-d1)) / dpy
        rho = -k * t * er * cdf(-d2) / 100.0
    else:
        delta = eq * cdf(d1)
        theta = (decay - r * k * er * cdf(d2) + q * s * eq * cdf(d1)) / dpy
        rho = k * t * er * cdf(d2) / 100.0
    return dict(delta=delta, gamma=gamma, vega=vega, theta=theta, rho=rho, d1=d1, d2=d2)


def implied_vol(put, market, s, k, t, r, q):
    if t <= 0:
        raise ValueError("expired")
    fs, fk = s * math.exp(-q * t), k * math.exp(-r * t)
    low, high = (max(fk - fs, 0.0), fk) if put else (max(fs - fk, 0.0), fs)
    if market < low - 1e-9 or market > high + 1e-9:
        raise ValueError("price outside no-arbitrage bounds")
    lo, hi, sigma = 1e-6, 5.0, 0.25
    for _ in range(60):
        diff = price(put, s, k, t, r, q, sigma) - market
        if abs(diff) < 1e-8:
            return sigma
        if diff > 0:
            hi = sigma
        else:
            lo = sigma
        v = s * math.exp(-q * t) * pdf(d1_d2(s, k, t, r, q, sigma)[0]) * math.sqrt(t) if t > 0 and sigma > 0 else 0.0
        step = diff / v if v > 1e-12 else 0.0
        nxt = sigma - step
        if not lo < nxt < hi or v <= 1e-12:
            nxt = (lo + hi) / 2.0
        if abs(nxt - sigma) < 1e-12:
            return nxt
        sigma = nxt
    return sigma


def main():
    r, q, dpy = (assumption(label, col, default) for label, col, default in ASSUMPTIONS)

    rows = []
    row = 5
    while not is_empty(qx.get(row, 1)):
        rows.append([qx.get(row, c) for c in range(1, 8)])
        row += 1
    if not rows:
        for i, sample in enumerate(SAMPLES):
            for c, v in enumerate(sample, start=1):
                if v is not None:
                    qx.set(5 + i, c, v)
            rows.append(list(sample))

    qx.set(1, 1, TITLE)
    for c, text in enumerate(HEADER, start=1):
        qx.set(4, c, text)

    priced = 0
    for i, (name, kind, spot, strike, days, vol, market) in enumerate(rows):
        at = 5 + i
        try:
            s, k, d = number(spot), number(strike), number(days)
            if s is None or k is None or d is None:
                raise ValueError("need spot, strike and days")
            t = d / dpy
            put = str(kind if not is_empty(kind) else "call").strip().lower().startswith("p")
            sigma = number(vol)
            status = "ok"
            if sigma is None:
                p = number(market)
                if p is None:
                    raise ValueError("give a vol or a market price")
                sigma = implied_vol(put, p, s, k, t, r, q)
                status = "implied vol"
            value = price(put, s, k, t, r, q, sigma)
            g = greeks(put, s, k, t, r, q, sigma, dpy)
            out = [round(sigma, 6), round(value, 4), round(g["delta"], 4), round(g["gamma"], 6), round(g["vega"], 4),
                   round(g["theta"], 4), round(g["rho"], 4), round(g["d1"], 4), round(g["d2"], 4), round(s / k, 4)]
            for c, v in enumerate(out, start=8):
                qx.set(at, c, v)
            qx.set(at, 18, status)
            priced += 1
        except Exception as error:  # one item's failure never stops the others
            qx.set(at, 18, "error: " + str(error))

    notes_at = 5 + len(rows) + 1
    for j, note in enumerate(NOTES):
        qx.set(notes_at + j, 1, note)
    print("Black-Scholes: priced %d of %d option(s)." % (priced, len(rows)))


main()
