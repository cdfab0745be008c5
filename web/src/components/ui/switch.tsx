import * as S from "@radix-ui/react-switch";
import { cn } from "@/utils/cn";

export function Switch({ className, ...p }: S.SwitchProps) {
  return (
    <S.Root className={cn("switch", className)} {...p}>
      <S.Thumb className="switch-thumb" />
    </S.Root>
  );
}
