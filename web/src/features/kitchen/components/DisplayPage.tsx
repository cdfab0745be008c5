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
  const list = (v: unknown) => (Array.isArray(v) ? (v as (number | string)[]) : []);
  return (
    <div className="queue-display">
      <div className="queue-halves">
        <QueueHalf title={t.display.preparing} subtitle={t.display.preparingRu} numbers={list(board.data?.preparing)} />
        <QueueHalf title={t.display.ready} subtitle={t.display.readyRu} numbers={list(board.data?.ready)} ready />
      </div>
      <footer className="queue-branch">{branch?.name ?? ""}</footer>
    </div>
  );
}

function QueueHalf({ title, subtitle, numbers, ready = false }: { title: string; subtitle: string; numbers: (number | string)[]; ready?: boolean }) {
  return (
    <section className={ready ? "queue-half queue-ready" : "queue-half"} aria-label={title}>
      <h1>{title}</h1>
      <p className="queue-sub">{subtitle}</p>
      <div className="queue-numbers">
        {numbers.map((n, i) => (
          <span key={`${n}-${i}`} className="queue-number">
            {n}
          </span>
        ))}
      </div>
    </section>
  );
}
