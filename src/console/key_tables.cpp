// The key tables: scan codes and the keys they stand for.
