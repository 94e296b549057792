"""Tarnwick trading SDK: sessions, Taiwan and US data tables, live quotes."""
