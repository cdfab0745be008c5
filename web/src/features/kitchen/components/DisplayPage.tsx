import { useQuery } from "@tanstack/react-query";
import { useT } from "@/lib/i18n";
import { useBranch } from "@/lib/session";
import { boardQuery } from "../api/board";
import "../kitchen.css";

/** The customers' board: both languages at once, whatever the page's language. */
export default function DisplayPage() {
  const t = useT();
  const { branchId, branch } = useBranch();
  const board = useQuery(boardQuery(branchId));
  const preparing = Array.isArray(board.data?.preparing) ? board.data.preparing : [];
  const ready = Array.isArray(board.data?.ready) ? board.data.ready : [];
  return (
    <div className="queue-display">
      <div className="queue-halves">
        <section className="queue-half" aria-label={t.display.preparing}>
          <h1>{t.display.preparing}</h1>
          <p className="queue-sub">{t.display.preparingRu}</p>
          <div className="queue-numbers">
            {preparing.map((n, i) => (
              <span key={`${n}-${i}`} className="queue-number">
                {n}
              </span>
            ))}
          </div>
        </section>
        <section className="queue-half queue-ready" aria-label={t.display.ready}>
          <h1>{t.display.ready}</h1>
          <p className="queue-sub">{t.display.readyRu}</p>
          <div className="queue-numbers">
            {ready.map((n, i) => (
              <span key={`${n}-${i}`} className="queue-number">
                {n}
              </span>
            ))}
          </div>
        </section>
      </div>
      <footer className="queue-branch">{branch?.name ?? ""}</footer>
    </div>
  );
}
